// 256-colour images: the palette map in process, then whole jobs — inversion
// on the palette index, a short file, the palette errors, 24-bit files.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "console.h"
#include "dither_model.h"
#include "paths/patterns.h"
#include "pcl_reader.h"
#include "pcx_writer.h"
#include "print_job.h"
#include "run.h"

namespace {

using testpcx::bytes;
using indices = std::vector<int>;

struct palette {
    bytes rgb = bytes(768, 0xFF);
    palette& set(int i, int r, int g, int b) {
        rgb[static_cast<std::size_t>(3 * i)] = static_cast<std::uint8_t>(r);
        rgb[static_cast<std::size_t>(3 * i + 1)] = static_cast<std::uint8_t>(g);
        rgb[static_cast<std::size_t>(3 * i + 2)] = static_cast<std::uint8_t>(b);
        return *this;
    }
};

std::vector<std::uint16_t> built_map(const palette& p) {
    std::vector<std::uint16_t> map(256, 0xFFFF);
    build_color_map(p.rgb.data(), map.data());
    return map;
}

// 0 black, 1 a dark red, 2–15 white.
palette near_black() { return palette{}.set(0, 0, 0, 0).set(1, 10, 0, 0); }

palette distinct_first_16() {
    palette p;
    for (int j = 0; j < 16; ++j) p.set(j, 16 * j, 255 - 16 * j, (j * 5) % 16 * 16);
    return p;
}

struct map_case {
    const char* name;
    palette pal;
    int index;
    int expected;
};

void PrintTo(const map_case& c, std::ostream* os) { *os << c.name; }

class ColorMap : public ::testing::TestWithParam<map_case> {};

TEST_P(ColorMap, PicksNearestOfFirst16) {
    const map_case& c = GetParam();
    EXPECT_EQ(built_map(c.pal)[static_cast<std::size_t>(c.index)], c.expected);
}

const map_case map_cases[] = {
    // 25 from entry 0 and 25 from entry 1: the lower index wins.
    {"TieGoesToLowerIndex", near_black().set(16, 5, 0, 0), 16, 0},
    {"NearestWins", near_black().set(17, 6, 0, 0), 17, 1},
    {"DuplicateEntriesTakeTheFirst", distinct_first_16().set(3, 40, 80, 120).set(9, 40, 80, 120).set(200, 40, 80, 120),
     200, 3},
    // 130050 from entry 0, 65025 from entry 1: kept to 16 bits, the first
    // would wrap to 64514 and win.
    {"DistanceBeyond16Bits", palette{}.set(0, 0, 0, 0).set(1, 255, 255, 255).set(16, 255, 255, 0), 16, 1},
};

INSTANTIATE_TEST_SUITE_P(Cases, ColorMap, ::testing::ValuesIn(map_cases),
                         [](const ::testing::TestParamInfo<map_case>& i) { return std::string(i.param.name); });

TEST(ColorMapWhole, First16KeepTheirOwnPatternWhateverTheirColour) {
    auto map = built_map(palette{});
    for (int i = 0; i < 16; ++i) EXPECT_EQ(map[static_cast<std::size_t>(i)], i) << "index " << i;
}

TEST(ColorMapWhole, EveryEntryMatchesTheModel) {
    palette p;
    std::uint32_t s = 12345;
    for (auto& b : p.rgb) {
        s = s * 1103515245u + 12345u;
        b = static_cast<std::uint8_t>(s >> 16);
    }
    auto want = testdither::color_map(p.rgb);
    auto map = built_map(p);
    for (int i = 0; i < 256; ++i)
        EXPECT_EQ(map[static_cast<std::size_t>(i)], want[static_cast<std::size_t>(i)]) << "entry " << i;
}

testpcx::image eight_bit(int width, int bpl, int rows) { return testpcx::typed(1, 8, width, rows, bpl); }

using testjob::switches;

struct job_case {
    const char* name;
    int width;
    bool invert;
    indices expected;  // every row
};

void PrintTo(const job_case& c, std::ostream* os) { *os << c.name; }

class Color256 : public ::testing::TestWithParam<job_case> {};

// Entries 0–15 are a grey ramp j × 17; 16–254 are grey 51 (nearest 3), 255
// is grey 34 (nearest 2). Every row holds the same eight palette indices in
// an 8-byte line, ten rows deep so that the pattern rows wrap.
TEST_P(Color256, MapsEachPaletteIndexThenDithers) {
    const job_case& c = GetParam();
    const int rows = 10;
    testpcx::image im = eight_bit(c.width, 8, rows);
    palette pal;
    for (int i = 0; i < 256; ++i) pal.set(i, 51, 51, 51);
    for (int j = 0; j < 16; ++j) pal.set(j, 17 * j, 17 * j, 17 * j);
    pal.set(255, 34, 34, 34);
    im.palette = pal.rgb;
    for (int r = 0; r < rows; ++r) im.data.insert(im.data.end(), {0, 1, 2, 3, 16, 200, 254, 255});

    auto p = testjob::print(testpcx::encode(im), switches(c.invert));
    EXPECT_EQ(p.run.status, 0);
    EXPECT_EQ(p.run.out, testcon::printed(c.width, rows, 8, "256 color"));
    auto want = testdither::rows(std::vector<indices>(rows, c.expected));
    EXPECT_EQ(p.job.rows, want);
    EXPECT_EQ(p.prn, testjob::expected_prn(want));
}

const job_case job_cases[] = {
    {"AsStored", 8, false, {0, 1, 2, 3, 3, 3, 3, 2}},
    // 255 − v before the map: value 0 takes entry 255's colour.
    {"Inverted", 8, true, {2, 3, 3, 3, 3, 3, 1, 0}},
    {"NarrowerThanItsLine", 6, false, {0, 1, 2, 3, 3, 3}},
};

INSTANTIATE_TEST_SUITE_P(Cases, Color256, ::testing::ValuesIn(job_cases),
                         [](const ::testing::TestParamInfo<job_case>& i) { return std::string(i.param.name); });

// A file of exactly 768 bytes whose data stops after 80 of its 90 rows: the
// palette is then the whole file, header included, and the missing pixels
// read as 0xFF: 63 + 17 of them, the other 46 of the second end-of-file run
// never sent. The header's colour map puts a grey ramp in palette entries
// 6–15, and the file's last three bytes, palette entry 255, are entry 10's grey.
bytes cut_short() {
    testpcx::image im = eight_bit(8, 8, 90);
    im.colormap.assign(48, 0);
    for (int j = 6; j < 16; ++j)
        for (int c = 0; c < 3; ++c)
            im.colormap[static_cast<std::size_t>(3 * j - 16 + c)] = static_cast<std::uint8_t>((j - 6) * 28);
    bytes data(640);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>((i * 13) % 0xC0);
    data[637] = data[638] = data[639] = 112;
    return testpcx::raw(im, data);
}

TEST(Color256File, ThatEndsEarlyFillsWithEntry255) {
    const bytes file = cut_short();
    ASSERT_EQ(file.size(), 768u);
    const auto map = testdither::color_map(file);
    ASSERT_EQ(map[255], 10);
    for (bool invert : {false, true}) {
        SCOPED_TRACE(invert ? "-i" : "as stored");
        std::vector<indices> rows;
        for (int r = 0; r < 90; ++r) {
            indices row;
            for (int x = 0; x < 8; ++x) {
                int v = r < 80 ? file[static_cast<std::size_t>(128 + r * 8 + x)] : 0xFF;
                row.push_back(map[static_cast<std::size_t>(invert ? 255 - v : v)]);
            }
            rows.push_back(row);
        }
        auto p = testjob::print(file, switches(invert));
        EXPECT_EQ(p.run.status, 0);
        auto want = testdither::rows(rows);
        EXPECT_EQ(p.job.rows, want);
        EXPECT_EQ(p.prn, testjob::expected_prn(want));
    }
}

const std::string progress_8x90 = testcon::printing("pic.pcx", 8, 90, 8, "256 color...");

TEST(Color256File, ShorterThanAPaletteIsRefused) {
    bytes file = cut_short();
    file.pop_back();
    auto p = testjob::print(file);
    EXPECT_EQ(p.run.status, 1);
    EXPECT_EQ(p.run.out, progress_8x90 + "Error seeking to palette\n");
    EXPECT_EQ(p.prn, testpcl::start(0, 0, 100) + testpcl::end_raster);
}

// The image arriving through a pipe: the header reads, the palette cannot be
// sought.
TEST(Color256File, ThroughAPipeIsRefused) {
    testrun::scratch dir;
    testpcx::write_file(dir.path("image"), cut_short());
    auto r = testrun::shell("ln -s /dev/stdin pic.pcx && cat image | \"$DOTJOB\" pic.pcx out.prn", dir.dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, progress_8x90 + "Error seeking to palette\n");
    EXPECT_EQ(testrun::slurp(dir.path("out.prn")), testpcl::start(0, 0, 100) + testpcl::end_raster);
}

TEST(Color256File, TwentyFourBitIsUnsupported) {
    testpcx::image im = eight_bit(4, 4, 1);
    im.nplanes = 3;
    im.data = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120};
    im.palette = palette{}.rgb;
    auto p = testjob::print(testpcx::encode(im));
    EXPECT_EQ(p.run.status, 1);
    EXPECT_EQ(p.run.out, testcon::printing("pic.pcx", 4, 1, 4, testcon::unsupported) + testcon::done);
    EXPECT_EQ(p.prn, testpcl::start(0, 0, 100) + testpcl::end_raster);
}

}  // namespace
