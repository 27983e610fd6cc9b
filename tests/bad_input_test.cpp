// Damaged image files, end to end: each case's exact console text, exit
// status and printer file, and the image file left as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include <functional>

#include "console.h"
#include "pcl/paper.h"
#include "pcl_reader.h"
#include "pcx_writer.h"
#include "run.h"

namespace {

using testpcx::bytes;

struct bad_case {
    std::string name;
    bytes file;
    std::vector<std::string> switches;
    std::string out;
    int status;
    std::string prn;
    std::string err = "";  // standard error: the system's reason, if any
};

using testcon::printed;
using testcon::refused;

std::string progress(int w, int h, int bpl) { return testcon::printing("pic.pcx", w, h, bpl, ""); }

std::string unsupported(int w, int h, int bpl) {
    return testcon::printing("pic.pcx", w, h, bpl, testcon::unsupported) + testcon::done;
}

const std::string start = testpcl::start(0, 0, 100);
const std::string skipped = start + testpcl::end_raster;

std::string rows(const std::vector<bytes>& rs) {
    std::string s = start;
    for (const auto& r : rs) s += testpcl::row(r);
    return s + testpcl::end_raster;
}

// The header of an 8 × 1 monochrome image, damaged by the case.
bytes mono_header(const std::function<void(testpcx::image&)>& damage) {
    testpcx::image im = testpcx::mono(8, 1);
    damage(im);
    return testpcx::header(im);
}

testpcx::image color256(int w, int bpl) {
    testpcx::image im = testpcx::typed(1, 8, w, 1, bpl);
    im.data.assign(static_cast<std::size_t>(bpl), 0x05);
    return im;
}

std::vector<bad_case> cases() {
    const std::string invalid = refused("Invalid PCX header");
    const std::string no_header = refused("Error reading PCX header");
    const std::string not_printed = unsupported(8, 1, 2);

    bytes short_header = testpcx::header(testpcx::mono(16, 2));
    short_header.pop_back();

    testpcx::image widest = testpcx::mono(1, 1);
    widest.xmin = -32768;
    widest.xmax = 32767;
    widest.bytes_per_line = 8192;

    // A long file of single-byte runs that ends on a run's code byte: from
    // there on every byte is 0xFF.
    testpcx::image lengthy = testpcx::mono(8000, 80);
    for (std::size_t i = 0; i < lengthy.data.size(); ++i) lengthy.data[i] = static_cast<std::uint8_t>(i % 0x3F);
    bytes lengthy_runs = testpcx::encode_runs(lengthy.data);
    lengthy_runs.resize(65535);
    lengthy_runs.push_back(0xC5);
    bytes lengthy_data(lengthy.data.begin(), lengthy.data.begin() + 65535);
    lengthy_data.resize(lengthy.data.size(), 0xFF);
    std::vector<bytes> lengthy_rows;
    for (std::size_t at = 0; at < lengthy_data.size(); at += 1000)
        lengthy_rows.emplace_back(lengthy_data.begin() + static_cast<long>(at),
                                  lengthy_data.begin() + static_cast<long>(at + 1000));

    testpcx::image no_palette = color256(4, 4);
    bytes near_palette = testpcx::encode(no_palette);
    near_palette.resize(767, 0x00);
    // A file shorter than a palette: the seek would land before its start.
    const std::string seek_before_start = "dotjob: pic.pcx: Invalid argument\n";

    return {
        {"empty", {}, {}, no_header, 1, ""},
        {"bytes_127", short_header, {}, no_header, 1, ""},
        // The missing data reads as 0xFF: every pixel a dot, none past the width.
        {"header_only",
         testpcx::header(testpcx::mono(12, 2)),
         {},
         printed(12, 2, 2, "monochrome"),
         0,
         rows({{0xFF, 0xF0}, {0xFF, 0xF0}})},
        {"header_only_inverted",
         testpcx::header(testpcx::mono(12, 2)),
         {"-i"},
         printed(12, 2, 2, "monochrome"),
         0,
         rows({{0x00, 0x00}, {0x00, 0x00}})},

        {"zero_width", mono_header([](auto& im) { im.xmax = im.xmin - 1; }), {}, invalid, 1, ""},
        {"zero_height", mono_header([](auto& im) { im.ymax = im.ymin - 1; }), {}, invalid, 1, ""},
        {"zero_bytes_per_line", mono_header([](auto& im) { im.bytes_per_line = 0; }), {}, invalid, 1, ""},
        {"negative_width",
         mono_header([](auto& im) {
             im.xmin = 5;
             im.xmax = 0;
         }),
         {},
         invalid,
         1,
         ""},
        {"negative_height",
         mono_header([](auto& im) {
             im.ymin = 3;
             im.ymax = 0;
         }),
         {},
         invalid,
         1,
         ""},
        {"negative_bytes_per_line", mono_header([](auto& im) { im.bytes_per_line = -2; }), {}, invalid, 1, ""},
        // In 16-bit arithmetic these would wrap round to a width or height of 2.
        {"wrapped_width",
         mono_header([](auto& im) {
             im.xmin = 32767;
             im.xmax = -32768;
         }),
         {},
         invalid,
         1,
         ""},
        {"wrapped_height",
         mono_header([](auto& im) {
             im.ymin = 32767;
             im.ymax = -32768;
         }),
         {},
         invalid,
         1,
         ""},
        // ... and this one to 0: it is 65536 pixels wide, which its lines hold.
        {"widest", testpcx::header(widest), {}, printed(65536, 1, 8192, "monochrome"), 0, rows({bytes(8192, 0xFF)})},

        {"mono_wider_than_line", mono_header([](auto& im) { im.xmax = 16; }), {}, invalid, 1, ""},
        {"color16_wider_than_line",
         mono_header([](auto& im) {
             im.nplanes = 4;
             im.xmax = 16;
         }),
         {},
         invalid,
         1,
         ""},
        {"color256_wider_than_line", testpcx::encode(color256(5, 4)), {}, invalid, 1, ""},

        {"nplanes_0", mono_header([](auto& im) { im.nplanes = 0; }), {}, not_printed, 1, skipped},
        // Layouts that tone printing prints say so on standard error.
        {"nplanes_2",
         mono_header([](auto& im) { im.nplanes = 2; }),
         {},
         not_printed,
         1,
         skipped,
         "dotjob: pic.pcx: 4 color images print with -g\n"},
        {"nplanes_3",
         mono_header([](auto& im) { im.nplanes = 3; }),
         {},
         not_printed,
         1,
         skipped,
         "dotjob: pic.pcx: 8 color images print with -g\n"},
        {"nplanes_5", mono_header([](auto& im) { im.nplanes = 5; }), {}, not_printed, 1, skipped},
        {"bits_per_pixel_2",
         mono_header([](auto& im) { im.bits_per_pixel = 2; }),
         {},
         not_printed,
         1,
         skipped,
         "dotjob: pic.pcx: 4 color images print with -g\n"},
        {"bits_per_pixel_4", mono_header([](auto& im) { im.bits_per_pixel = 4; }), {}, not_printed, 1, skipped},
        {"bits_per_pixel_24", mono_header([](auto& im) { im.bits_per_pixel = 24; }), {}, not_printed, 1, skipped},
        {"rgb_three_planes_of_8_bits",
         mono_header([](auto& im) {
             im.bits_per_pixel = 8;
             im.nplanes = 3;
         }),
         {},
         not_printed,
         1,
         skipped},
        // A type that is not printed is skipped before its geometry matters.
        {"unsupported_with_zero_width",
         mono_header([](auto& im) {
             im.nplanes = 2;
             im.xmax = -1;
         }),
         {},
         unsupported(0, 1, 2),
         1,
         skipped},

        // The run's value byte is missing: it reads as 0xFF, as does all that follows.
        {"cut_inside_run",
         testpcx::raw(testpcx::mono(16, 3), {0x12, 0xC3}),
         {},
         printed(16, 3, 2, "monochrome"),
         0,
         rows({{0x12, 0xFF}, {0xFF, 0xFF}, {0xFF, 0xFF}})},
        {"cut_inside_run_inverted",
         testpcx::raw(testpcx::mono(16, 3), {0x12, 0xC3}),
         {"-i"},
         printed(16, 3, 2, "monochrome"),
         0,
         rows({{0xED, 0x00}, {0x00, 0x00}, {0x00, 0x00}})},

        {"long_file_cut_inside_run",
         testpcx::raw(lengthy, lengthy_runs),
         {},
         printed(8000, 80, 1000, "monochrome"),
         0,
         rows(lengthy_rows)},

        {"color256_without_palette",
         testpcx::encode(no_palette),
         {},
         progress(4, 1, 4) + "256 color...Error seeking to palette\n",
         1,
         skipped,
         seek_before_start},
        {"color256_one_byte_short_of_palette",
         near_palette,
         {},
         progress(4, 1, 4) + "256 color...Error seeking to palette\n",
         1,
         skipped,
         seek_before_start},
    };
}

class BadInput : public testing::TestWithParam<bad_case> {};

TEST_P(BadInput, FailsOrPrintsExactly) {
    const bad_case& c = GetParam();
    testrun::scratch dir;
    testpcx::write_file(dir.path("pic.pcx"), c.file);
    std::vector<std::string> args{"pic.pcx", "out.prn"};
    args.insert(args.end(), c.switches.begin(), c.switches.end());

    auto r = testrun::dotjob(args, dir.dir);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(testrun::slurp(dir.path("out.prn")), c.prn);
    EXPECT_EQ(testpcx::read_file(dir.path("pic.pcx")), c.file);
}

// The fuzz target's switch bytes (fuzz/print_job_fuzz.cpp) for a case's
// switches: inversion, tone, resolution and paper.
bytes fuzz_prefix(const std::vector<std::string>& switches) {
    bytes p(10, 0);
    int res_index = 1;  // 100 dpi
    for (const std::string& s : switches) {
        if (s == "-i") {
            p[0] |= 1;
        } else if (s == "-g") {
            p[0] |= 0x80;
        } else if (s.rfind("-r", 0) == 0) {
            const int dpi = std::stoi(s.substr(2));
            constexpr int dpis[] = {75, 100, 150, 300, 600};
            res_index = static_cast<int>(std::find(std::begin(dpis), std::end(dpis), dpi) - std::begin(dpis));
        } else if (s.rfind("-p", 0) == 0) {
            const paper_size* paper = find_paper(s.substr(2));
            EXPECT_NE(paper, nullptr) << s;
            if (paper) p[6] = static_cast<std::uint8_t>(paper - pcl_papers + 1);
        } else {
            ADD_FAILURE() << "no fuzz switch byte says " << s;
        }
    }
    p[0] = static_cast<std::uint8_t>(p[0] | (res_index << 1));
    return p;
}

// With DOTJOB_SAVE_REGRESSIONS=DIR, every damaged file is also written to DIR
// as a fuzz input (ten bytes of switches, then the file): that is how
// fuzz/regressions holds this table for the fuzz target's checks.
TEST(BadInputFiles, SavedAsFuzzInputsOnRequest) {
    const char* dir = std::getenv("DOTJOB_SAVE_REGRESSIONS");
    if (!dir) GTEST_SKIP() << "DOTJOB_SAVE_REGRESSIONS not set";
    for (const bad_case& c : cases()) {
        bytes input = fuzz_prefix(c.switches);
        input.insert(input.end(), c.file.begin(), c.file.end());
        testpcx::write_file(std::string(dir) + "/bad-input-" + c.name, input);
    }
}

INSTANTIATE_TEST_SUITE_P(Files, BadInput, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<bad_case>& p) { return p.param.name; });

}  // namespace
