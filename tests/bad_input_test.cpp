// Damaged image files, end to end: each case's exact console text, exit
// status and printer file, and the image file left as it was; DCX files
// laid out on a page, whose tables point astray, among them.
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

// ---- DCX files laid out on letter (-pletter)

// The pages of the DCX cases: 8 × 4 monochrome images whose headers say 100
// dpi, so that at 100 dpi each is a box of 8 × 4 dots in the middle of the
// area: (8.5 − 0.08) / 2 inch from the sheet's left edge, 421 dots, which is
// 1188 in 1/300 inch from the logical page's (75 in from the sheet's), and
// (11 − 0.04) / 2 inch down, 548 dots or 1644.
struct laid_page {
    bytes file;
    std::vector<bytes> rows;  // as printed, one byte each
};

laid_page mono_page(std::vector<std::uint8_t> rows) {
    testpcx::image im = testpcx::mono(8, 4);
    im.hdpi = im.vdpi = 100;
    laid_page p;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        im.data[2 * r] = rows[r];
        p.rows.push_back({rows[r]});
    }
    p.file = testpcx::encode(im);
    return p;
}

// One sheet's commands: its orientation and margin, the raster at the box.
std::string sheet(const laid_page& p) {
    std::string s =
        testpcl::esc("&l0O") + testpcl::esc("&l0E") + testpcl::esc("*r0F") + testpcl::start(1188, 1644, 100);
    for (const auto& r : p.rows) s += testpcl::row(r);
    return s + testpcl::end_raster;
}

// The whole job: a reset and the paper, the sheets a form feed apart, a
// reset that ejects the last.
std::string sheets(const std::vector<const laid_page*>& pages) {
    std::string s = testpcl::esc("E") + testpcl::esc("&l2A");
    for (std::size_t i = 0; i < pages.size(); ++i) s += (i ? "\f" : "") + sheet(*pages[i]);
    return s + testpcl::esc("E");
}

// The console of the pages that got past their headers, each with its
// words ("monochrome...", or unsupported), and how the job ended.
std::string pages_console(const std::vector<std::string>& words, const std::string& ending) {
    std::string s = testcon::banner;
    for (const auto& w : words) s += "\nPrinting 'pic.pcx'..." + w;
    return s + ending;
}
const std::string mono_words = "8 W x 4 H, 2 bytes/line, monochrome...";

// The most pages a DCX table lists.
constexpr std::size_t most_pages = 1023;

std::vector<bad_case> dcx_cases() {
    const laid_page a = mono_page({0x81, 0x42, 0x24, 0x18});
    const laid_page b = mono_page({0xFF, 0x00, 0xF0, 0x0F});
    const std::vector<bytes> ab = {a.file, b.file};
    const auto at = [&](std::size_t slots) { return testpcx::dcx_offsets(slots, ab); };
    const std::string failed = "Error reading PCX header\n";

    std::vector<std::uint32_t> many(most_pages, at(most_pages + 1)[0]);
    many.push_back(at(most_pages + 1)[1]);  // the 1024th: never read
    std::vector<const laid_page*> many_sheets(most_pages, &a);
    std::vector<std::string> many_words(most_pages, mono_words);

    // Text where a page should be: its header fields are whatever the text
    // holds, a layout no routine prints.
    const std::string text = "This is not a PCX image, only words where one was expected to be. ";
    bytes words_page;
    while (words_page.size() < 200) words_page.insert(words_page.end(), text.begin(), text.end());
    words_page.resize(200);
    const auto field = [&](std::size_t off) {
        return static_cast<std::int16_t>(words_page[off] | (words_page[off + 1] << 8));
    };
    const std::string words_words = std::to_string(field(8) - field(4) + 1) + " W x " +
                                    std::to_string(field(10) - field(6) + 1) + " H, " + std::to_string(field(66)) +
                                    " bytes/line, " + testcon::unsupported;
    const std::vector<bytes> a_words_b = {a.file, words_page, b.file};
    const std::vector<std::uint32_t> at_words = testpcx::dcx_offsets(4, a_words_b);

    // Two planes of one bit: a layout only tone printing prints.
    testpcx::image cga = testpcx::mono(8, 4);
    cga.nplanes = 2;
    cga.data.assign(16, 0x3C);
    const std::vector<bytes> a_cga_b = {a.file, testpcx::encode(cga), b.file};

    const std::vector<std::string> letter = {"-pletter"};
    return {
        // Each page ends where the nearest page after it begins; the one
        // past the end has no header to read, so the job stops there, the
        // sheets before it each ended and the job closed with a reset.
        {"dcx_page_past_end", testpcx::dcx_file({at(4)[0], at(4)[1], 99999, 0}, ab), letter,
         pages_console({mono_words, mono_words}, failed), 1, sheets({&a, &b})},
        // An offset into the table: that page ends where the first page
        // begins, 12 bytes on, too short for a header.
        {"dcx_page_in_table", testpcx::dcx_file({at(3)[0], 4, 0}, ab), letter, pages_console({mono_words}, failed), 1,
         sheets({&a})},
        // The table is a list: a page listed twice prints twice, and pages
        // print in the table's order, whatever their places in the file.
        {"dcx_same_page_twice", testpcx::dcx_file({at(4)[0], at(4)[1], at(4)[0], 0}, ab), letter,
         pages_console({mono_words, mono_words, mono_words}, testcon::done), 0, sheets({&a, &b, &a})},
        {"dcx_descending", testpcx::dcx_file({at(3)[1], at(3)[0], 0}, ab), letter,
         pages_console({mono_words, mono_words}, testcon::done), 0, sheets({&b, &a})},
        // A 0 ends the list: what follows it is not read; with no page
        // before it there is nothing to print.
        {"dcx_zero_ends_the_list", testpcx::dcx_file({at(4)[0], 0, at(4)[1], 0}, ab), letter,
         pages_console({mono_words}, testcon::done), 0, sheets({&a})},
        {"dcx_zero_first", testpcx::dcx_file({0, at(3)[0], at(3)[1]}, ab), letter,
         testcon::refused("Error reading PCX header"), 1, ""},
        // 1023 pages at most: the 1024th entry is never read.
        {"dcx_1023_pages", testpcx::dcx_file(many, ab), letter, pages_console(many_words, testcon::done), 0,
         sheets(many_sheets)},
        // A page that is no PCX image is read by the header rules of any
        // file: no routine prints it, so it is passed over without a sheet,
        // and the job says so and fails once the others printed.
        {"dcx_page_not_pcx", testpcx::dcx_file({at_words[0], at_words[1], at_words[2], 0}, a_words_b), letter,
         pages_console({mono_words, words_words, mono_words}, testcon::done), 1, sheets({&a, &b})},
        // ... and when tone printing would print it, the hint names that
        // page's layout, not the last page's.
        {"dcx_page_prints_with_g", testpcx::dcx(a_cga_b), letter,
         pages_console({mono_words, "8 W x 4 H, 2 bytes/line, " + testcon::unsupported, mono_words}, testcon::done), 1,
         sheets({&a, &b}), "dotjob: pic.pcx: 4 color images print with -g\n"},
    };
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

std::vector<bad_case> all_cases() {
    std::vector<bad_case> all = cases();
    for (bad_case& c : dcx_cases()) all.push_back(std::move(c));
    return all;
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
    for (const bad_case& c : all_cases()) {
        bytes input = fuzz_prefix(c.switches);
        input.insert(input.end(), c.file.begin(), c.file.end());
        testpcx::write_file(std::string(dir) + "/bad-input-" + c.name, input);
    }
}

INSTANTIATE_TEST_SUITE_P(Files, BadInput, testing::ValuesIn(all_cases()),
                         [](const testing::TestParamInfo<bad_case>& p) { return p.param.name; });

}  // namespace
