// Files whose encoding byte is 0 hold no runs: every data byte is itself,
// also one of 0xC0 and above, for each image type; bytes past the end of the
// file still read as 0xFF. Any other encoding byte means runs. End to end:
// console, status and every file of the folder.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "console.h"
#include "dither_model.h"
#include "folder.h"
#include "pcl_reader.h"
#include "pcx_writer.h"
#include "print_job.h"
#include "run.h"

namespace {

using testpcx::bytes;

// Bytes that runs would misread: code bytes of every kind, 0xC0 among them.
const bytes tricky{0xC3, 0x12, 0xFF, 0xC0, 0xC1, 0x0A, 0x55, 0xFE, 0x00, 0xC8, 0x3F, 0xE0, 0x81, 0xC2, 0x7E, 0xF1};

bytes first(const bytes& b, std::size_t n) { return bytes(b.begin(), b.begin() + static_cast<long>(n)); }

// A palette whose entries 0–15 are far apart and the rest near one of them.
bytes palette() {
    bytes p(768);
    for (int i = 0; i < 256; ++i)
        for (int c = 0; c < 3; ++c)
            p[static_cast<std::size_t>(3 * i + c)] = static_cast<std::uint8_t>(((i % 16) * (37 + 50 * c)) % 256);
    return p;
}

struct plain_case {
    const char* name;
    testpcx::image im;  // the header; `data` is written as it stands
    bool invert;
};

void PrintTo(const plain_case& c, std::ostream* os) { *os << c.name; }

testpcx::image with(testpcx::image im, int encoding, const bytes& data) {
    im.encoding = encoding;
    im.data = data;
    return im;
}

testpcx::image with_palette(testpcx::image im) {
    im.palette = palette();
    return im;
}

// The decoded stream of a case, as long as its image needs: the bytes as
// written, 0xFF past them, each XOR the inversion.
bytes stream(const plain_case& c) {
    const testpcx::image& im = c.im;
    const std::size_t need = static_cast<std::size_t>(im.ymax - im.ymin + 1) * static_cast<std::size_t>(im.nplanes) *
                             static_cast<std::size_t>(im.bytes_per_line);
    bytes s(need, 0xFF);
    for (std::size_t i = 0; i < need && i < im.data.size(); ++i) s[i] = im.data[i];
    if (c.invert)
        for (auto& b : s) b ^= 0xFF;
    return s;
}

// The rows the printer must receive, and the image type's word.
struct expected {
    std::vector<testpcl::bytes> rows;
    std::string type;
};

expected rows_of(const plain_case& c) {
    const testpcx::image& im = c.im;
    const int w = im.xmax - im.xmin + 1, h = im.ymax - im.ymin + 1, bpl = im.bytes_per_line;
    const bytes s = stream(c);
    expected e;
    for (int r = 0; r < h; ++r) {
        const std::uint8_t* line = s.data() + static_cast<std::size_t>(r) * im.nplanes * bpl;
        if (im.nplanes == 1 && im.bits_per_pixel == 1) {
            e.type = "monochrome";
            testpcl::bytes row(line, line + bpl);
            for (int x = w; x < bpl * 8; ++x)
                row[static_cast<std::size_t>(x / 8)] &= static_cast<std::uint8_t>(~(0x80 >> (x % 8)));
            e.rows.push_back(row);
        } else if (im.nplanes == 4) {
            e.type = "16 color";
            e.rows.push_back(testdither::row(testdither::plane_indices(line, bpl, w), r & 7));
        } else {
            e.type = "256 color";
            const auto map = testdither::color_map(im.palette);
            std::vector<int> idx;
            for (int x = 0; x < w; ++x) idx.push_back(map[line[x]]);
            e.rows.push_back(testdither::row(idx, r & 7));
        }
    }
    return e;
}

class Uncompressed : public ::testing::TestWithParam<plain_case> {};

TEST_P(Uncompressed, EveryByteIsItself) {
    const plain_case& c = GetParam();
    const testpcx::image& im = c.im;
    testpcx::image file = im;
    file.data.clear();
    bytes pcx = testpcx::raw(file, im.data);
    if (!im.palette.empty()) {
        pcx.push_back(0x0C);
        pcx.insert(pcx.end(), im.palette.begin(), im.palette.end());
    }
    const expected e = rows_of(c);

    testrun::scratch dir;
    testpcx::write_file(dir.path("pic.pcx"), pcx);
    std::vector<std::string> args{"pic.pcx", "out.prn"};
    if (c.invert) args.push_back("-i");
    testrun::result r = testrun::dotjob(args, dir.dir);
    EXPECT_EQ(r.out, testcon::printed(im.xmax - im.xmin + 1, im.ymax - im.ymin + 1, im.bytes_per_line, e.type));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    const std::string prn = testjob::expected_prn(e.rows);
    EXPECT_EQ(testpcl::parse(testrun::slurp(dir.path("out.prn"))).rows, e.rows);
    EXPECT_EQ(testfolder::take(dir.dir),
              (testfolder::snapshot{{"out.prn", prn}, {"pic.pcx", std::string(pcx.begin(), pcx.end())}}));
}

const testpcx::image mono16x8 = testpcx::mono(16, 8);
const testpcx::image mono13x3 = testpcx::typed(1, 1, 13, 3, 2);
const testpcx::image four8x4 = testpcx::typed(4, 1, 8, 4, 1);
const testpcx::image four12x2 = testpcx::typed(4, 1, 12, 2, 2);
const testpcx::image eight16x1 = with_palette(testpcx::typed(1, 8, 16, 1, 16));
const testpcx::image eight5x2 = with_palette(testpcx::typed(1, 8, 5, 2, 6));

INSTANTIATE_TEST_SUITE_P(
    Encoding0, Uncompressed,
    ::testing::Values(plain_case{"mono", with(mono16x8, 0, tricky), false},
                      plain_case{"mono_inverted", with(mono16x8, 0, tricky), true},
                      plain_case{"mono_padded_line", with(mono13x3, 0, first(tricky, 6)), false},
                      // The file stops after five bytes: the rest reads as 0xFF, one byte at a time.
                      plain_case{"mono_cut_short", with(mono16x8, 0, first(tricky, 5)), false},
                      plain_case{"mono_cut_short_inverted", with(mono16x8, 0, first(tricky, 5)), true},
                      plain_case{"color16", with(four8x4, 0, tricky), false},
                      plain_case{"color16_inverted", with(four8x4, 0, tricky), true},
                      plain_case{"color16_two_bytes_a_line", with(four12x2, 0, tricky), false},
                      plain_case{"color256", with(eight16x1, 0, tricky), false},
                      plain_case{"color256_inverted", with(eight16x1, 0, tricky), true},
                      plain_case{"color256_padded_line", with(eight5x2, 0, first(tricky, 12)), false}),
    [](const auto& tc) { return std::string(tc.param.name); });

// Any encoding byte but 0 means runs, as 1 does: C3 12 is three bytes 0x12.
TEST(Uncompressed, OtherEncodingsHoldRuns) {
    for (int encoding : {1, 2, 0x80, 0xFF}) {
        SCOPED_TRACE(encoding);
        testpcx::image im = testpcx::mono(16, 2);
        im.encoding = encoding;
        const bytes pcx = testpcx::raw(im, {0xC3, 0x12, 0xC1, 0xC0});
        testjob::printed p = testjob::print(pcx);
        EXPECT_EQ(p.run.out, testcon::printed(16, 2, 2, "monochrome"));
        EXPECT_EQ(p.run.status, 0);
        EXPECT_EQ(p.prn, testjob::expected_prn({{0x12, 0x12}, {0x12, 0xC0}}));
    }
}

}  // namespace
