// The colour model of tone printing in process: which layout a header has,
// where its colours come from, greys by luma, alpha over white, each
// against values worked out here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "paths/tone.h"
#include "pcx/colors.h"
#include "pcx_writer.h"
#include "run.h"

namespace {

using testpcx::bytes;

// The encoded header bytes are a temporary that lives until the end of this full expression, so
// the pointer is good for the decoding call and no longer.
pcx_header header_of(const testpcx::image& im) { return decode_pcx_header(testpcx::header(im).data()); }

// typed() takes the planes before the bits, the reverse of this helper and of the case tables;
// swapping them would still compile.
testpcx::image layout_image(int bits, int planes, int bpl = 10) { return testpcx::typed(planes, bits, 1, 1, bpl); }

// ------------------------------------------------------------------ layouts

struct layout_case {
    int bits, planes;
    // A negative value leaves the pixel count unchecked; 0 is a real expectation, as in the row
    // with 0 bits.
    long line_pixels;  // for 10 bytes per line
    int header_colors;
};

class Layout : public ::testing::TestWithParam<layout_case> {};

TEST_P(Layout, FromBitsAndPlanes) {
    const layout_case& c = GetParam();
    const pcx_header h = header_of(layout_image(c.bits, c.planes));
    // A count of 0 is expected both for the 8-bit layouts and for bit and plane pairs such as 2 ×
    // 2, so the count alone does not tell them apart.
    EXPECT_EQ(pcx_header_color_count(h), c.header_colors);
    if (c.line_pixels >= 0) {
        EXPECT_EQ(pcx_line_pixels(h), c.line_pixels);
    }
}

// Pixels are 10 × 8 / bits whatever the planes: 2 bits give 40, and 1 bit gives 80 with one plane
// or four. Where the colour count is not 0 it is 2 to the power bits × planes, so 1 bit in 4
// planes gives 16.
const layout_case layout_cases[] = {
    {1, 1, 80, 2},  {1, 2, 80, 4}, {1, 3, 80, 8}, {1, 4, 80, 16}, {2, 1, 40, 4},
    {4, 1, 20, 16}, {8, 1, 10, 0}, {8, 3, 10, 0}, {8, 4, 10, 0},  {1, 5, -1, 0},
    {2, 2, -1, 0},  {4, 4, -1, 0}, {8, 2, -1, 0}, {24, 1, -1, 0}, {0, 1, 0, 0},
};

INSTANTIATE_TEST_SUITE_P(Cases, Layout, ::testing::ValuesIn(layout_cases),
                         [](const ::testing::TestParamInfo<layout_case>& i) {
                             // GoogleTest needs a unique name of letters, digits and underscores
                             // for each case, so a bits and planes pair may stand only once in the
                             // table.
                             return std::to_string(i.param.bits) + "Bits" + std::to_string(i.param.planes) + "Planes";
                         });

// ----------------------------------------------------------- header colours

// The standard EGA colours, built from the bits of the index: blue, green,
// red at 170 each, the fourth bit adding 85 to all three; colour 6 is brown,
// its green halved.
pcx_rgb ega(int i) {
    const int light = (i & 8) ? 85 : 0;
    int r = (i & 4 ? 170 : 0) + light, g = (i & 2 ? 170 : 0) + light, b = (i & 1 ? 170 : 0) + light;
    // Only index 6 is changed: it becomes 170, 85, 0, while its light partner 14 stays 255, 255,
    // 85.
    if (i == 6) g = 85;
    return {static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g), static_cast<std::uint8_t>(b)};
}

// The bytes run from 3 to 47 × 5 + 3 = 238 without wrapping, so all 48 differ and none is 0. A
// misplaced entry shows up, and the map can't be taken for an empty one. Entry 1 is 18, 23, 28.
bytes distinct_colormap() {
    bytes m(48);
    for (std::size_t i = 0; i < m.size(); ++i) m[i] = static_cast<std::uint8_t>(i * 5 + 3);
    return m;
}

// Serves the 48-byte header map and the 768-byte palette alike; there is no bounds check, so m
// must hold at least 3 × i + 3 bytes.
pcx_rgb entry_of(const bytes& m, int i) {
    const std::size_t at = static_cast<std::size_t>(3 * i);
    return {m[at], m[at + 1], m[at + 2]};
}

struct colors_case {
    const char* name;
    int bits, planes, version;
    bytes colormap;
    // Its size is also the colour count the header must report.
    std::vector<pcx_rgb> expected;
};

// GoogleTest finds this overload through the type's namespace and prints the name where it would
// otherwise dump the object's raw bytes.
void PrintTo(const colors_case& c, std::ostream* os) { *os << c.name; }

std::vector<pcx_rgb> header_entries(const bytes& m, int n) {
    std::vector<pcx_rgb> v;
    for (int i = 0; i < n; ++i) v.push_back(entry_of(m, i));
    return v;
}

std::vector<pcx_rgb> ega_entries(int n) {
    std::vector<pcx_rgb> v;
    for (int i = 0; i < n; ++i) v.push_back(ega(i));
    return v;
}

// Must stay defined before colors_cases, which copies it: objects at namespace scope in one file
// are initialised in the order they are written.
const std::vector<pcx_rgb> black_white{{0, 0, 0}, {255, 255, 255}};

// Overwrites and never extends, so at + v.size() must not pass the end of m. The map comes in by
// value, and the caller's copy stays as it was.
bytes with(bytes m, std::size_t at, std::vector<std::uint8_t> v) {
    std::copy(v.begin(), v.end(), m.begin() + static_cast<long>(at));
    return m;
}

// Entries 0–3 zero, the rest filled, as encoders leave the unused entries.
const bytes zero_first_four = with(bytes(48, 0xFF), 0, bytes(12, 0));

class HeaderColors : public ::testing::TestWithParam<colors_case> {};

TEST_P(HeaderColors, AsViewersReadThem) {
    const colors_case& c = GetParam();
    testpcx::image im = layout_image(c.bits, c.planes);
    im.version = c.version;
    im.colormap = c.colormap;
    const pcx_header h = header_of(im);
    ASSERT_EQ(pcx_header_color_count(h), static_cast<int>(c.expected.size()));
    // Room for 16 colours, the largest header map. No case expects 1, 2, 3, so an entry left
    // unwritten fails the comparison.
    std::vector<pcx_rgb> got(16, pcx_rgb{1, 2, 3});
    pcx_header_colors(h, got.data());
    got.resize(c.expected.size());
    EXPECT_EQ(got, c.expected);
}

// The fallback to the standard colours looks only at the entries the layout uses, and one nonzero
// byte among them keeps the map: in TwoPlanesOneEntryBlackOnly it is byte 11, the blue of entry 3.
// With one plane the test is instead whether the two entries are equal, and black and white
// replace them.
const colors_case colors_cases[] = {
    {"MonoTwoColours", 1, 1, 5, with(bytes(48, 0), 0, {10, 20, 30, 200, 210, 220}), {{10, 20, 30}, {200, 210, 220}}},
    {"MonoWhiteThenBlack", 1, 1, 5, with(bytes(48, 0), 0, {255, 255, 255, 0, 0, 0}), {{255, 255, 255}, {0, 0, 0}}},
    {"MonoBothBlack", 1, 1, 5, bytes(48, 0), black_white},
    {"MonoBothEqualGrey", 1, 1, 5, with(bytes(48, 0), 0, {90, 90, 90, 90, 90, 90}), black_white},
    {"MonoVersion3", 1, 1, 3, distinct_colormap(), black_white},
    {"MonoEntriesPastTwoIgnored", 1, 1, 5, with(bytes(48, 7), 0, {0, 0, 0, 0, 0, 0}), black_white},
    {"TwoPlanes", 1, 2, 5, distinct_colormap(), header_entries(distinct_colormap(), 4)},
    {"ThreePlanes", 1, 3, 5, distinct_colormap(), header_entries(distinct_colormap(), 8)},
    {"FourPlanes", 1, 4, 5, distinct_colormap(), header_entries(distinct_colormap(), 16)},
    {"FourPlanesAllZero", 1, 4, 5, bytes(48, 0), ega_entries(16)},
    {"FourPlanesVersion3", 1, 4, 3, distinct_colormap(), ega_entries(16)},
    {"ThreePlanesAllZero", 1, 3, 5, bytes(48, 0), ega_entries(8)},
    {"TwoPlanesUsedEntriesZero", 1, 2, 5, zero_first_four, ega_entries(4)},
    {"TwoPlanesOneEntryBlackOnly",
     1,
     2,
     5,
     with(bytes(48, 0), 9, {0, 0, 1}),
     {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 1}}},
    {"Packed2Bit", 2, 1, 5, distinct_colormap(), header_entries(distinct_colormap(), 4)},
    {"Packed4Bit", 4, 1, 5, distinct_colormap(), header_entries(distinct_colormap(), 16)},
    {"Packed4BitAllZero", 4, 1, 5, bytes(48, 0), ega_entries(16)},
    {"Packed2BitVersion3", 2, 1, 3, distinct_colormap(), ega_entries(4)},
};

INSTANTIATE_TEST_SUITE_P(Cases, HeaderColors, ::testing::ValuesIn(colors_cases),
                         [](const ::testing::TestParamInfo<colors_case>& i) { return std::string(i.param.name); });

// -------------------------------------------------------- 256-colour palette

bytes palette_bytes() {
    bytes p(768);
    // Entry i comes out as 22i, 22i + 7, 22i + 14, modulo 256: entry 1 is 22, 29, 36 and entry 12
    // is 8, 15, 22. No entry has three equal parts, so the grey fallback can't pass for this
    // palette.
    for (std::size_t i = 0; i < p.size(); ++i) p[i] = static_cast<std::uint8_t>(i * 7 + i / 3);
    return p;
}

std::vector<pcx_rgb> palette_of(const bytes& p) {
    std::vector<pcx_rgb> v;
    for (int i = 0; i < 256; ++i) v.push_back(entry_of(p, i));
    return v;
}

std::vector<pcx_rgb> grey_levels() {
    std::vector<pcx_rgb> v;
    for (int i = 0; i < 256; ++i) {
        const auto g = static_cast<std::uint8_t>(i);
        v.push_back({g, g, g});
    }
    return v;
}

struct palette_case {
    const char* name;
    bytes file;
    std::vector<pcx_rgb> expected;
    // ok does not mean that a palette was found: NoMarker expects ok together with the grey
    // levels.
    pcx_palette_read read;
};

void PrintTo(const palette_case& c, std::ostream* os) { *os << c.name; }

bytes eight_bit_file(int data_bytes, bool marker) {
    testpcx::image im = layout_image(8, 1, 16);
    bytes f = testpcx::header(im);
    // The filler differs from the marker 0x0C. Without a marker the last filler byte stands 769
    // bytes before the end, just where the marker would be.
    f.insert(f.end(), static_cast<std::size_t>(data_bytes), 0x11);
    if (marker) f.push_back(0x0C);
    const bytes p = palette_bytes();
    f.insert(f.end(), p.begin(), p.end());
    return f;
}

// Data bytes that are all the marker's value but the one 769 bytes before
// the end.
bytes without_palette(int data_bytes) {
    bytes f = testpcx::header(layout_image(8, 1, 16));
    f.insert(f.end(), static_cast<std::size_t>(data_bytes), 0x0C);
    // The size is unsigned, so the subtraction would wrap for a short file. With 100 data bytes
    // the file has 228 and is left alone; with 900 it has 1028, and byte 259 is changed.
    if (f.size() >= 769) f[f.size() - 769] = 0x0B;
    return f;
}

class Palette : public ::testing::TestWithParam<palette_case> {};

TEST_P(Palette, ReadFromTheFileEnd) {
    testrun::scratch dir;
    testpcx::write_file(dir.path("p.pcx"), GetParam().file);
    std::FILE* fp = std::fopen(dir.path("p.pcx").c_str(), "rb");
    ASSERT_NE(fp, nullptr);
    pcx_palette_tail tail{};
    // Starts at a value other than the expected 0, so the check below also proves that the call
    // set it.
    int err = -1;
    const pcx_palette_read read = read_pcx_palette(fp, 0, -1, tail, err);
    std::fclose(fp);
    EXPECT_EQ(read, GetParam().read);
    EXPECT_EQ(err, 0);
    // As tone printing takes it: a file with no palette has no marker.
    if (read != pcx_palette_read::ok) tail.marker = 0;
    std::vector<pcx_rgb> got(256, pcx_rgb{1, 2, 3});
    pcx_palette_colors(tail, got.data());
    EXPECT_EQ(got, GetParam().expected);
}

const palette_case palette_cases[] = {
    {"AfterMarker", eight_bit_file(40, true), palette_of(palette_bytes()), pcx_palette_read::ok},
    {"NoDataBeforeMarker", eight_bit_file(0, true), palette_of(palette_bytes()), pcx_palette_read::ok},
    // 768 bytes of colours with no marker before them: not a palette.
    {"NoMarker", eight_bit_file(40, false), grey_levels(), pcx_palette_read::ok},
    {"ShortFile", without_palette(100), grey_levels(), pcx_palette_read::no_room},
    {"MarkerValueElsewhere", without_palette(900), grey_levels(), pcx_palette_read::ok},
    {"HeaderOnly", testpcx::header(layout_image(8, 1, 16)), grey_levels(), pcx_palette_read::no_room},
};

INSTANTIATE_TEST_SUITE_P(Cases, Palette, ::testing::ValuesIn(palette_cases),
                         [](const ::testing::TestParamInfo<palette_case>& i) { return std::string(i.param.name); });

TEST(PaletteTail, MarkerDecides) {
    pcx_palette_tail tail;
    tail.marker = 0x40;
    std::fill(std::begin(tail.rgb), std::end(tail.rgb), std::uint8_t{0x40});
    std::vector<pcx_rgb> got(256, pcx_rgb{1, 2, 3});
    pcx_palette_colors(tail, got.data());
    EXPECT_EQ(got, grey_levels());
    tail.marker = 0x0C;
    // Index 765 is the red of entry 255, which shows that the colours are read up to the last
    // entry.
    tail.rgb[3 * 255] = 9;
    pcx_palette_colors(tail, got.data());
    EXPECT_EQ(got[0], (pcx_rgb{0x40, 0x40, 0x40}));
    EXPECT_EQ(got[255], (pcx_rgb{9, 0x40, 0x40}));
}

// --------------------------------------------------------------- greys

struct luma_case {
    int r, g, b, grey;
};

// The greys fit weights of 299, 587 and 114 thousandths with the fraction dropped: pure green is
// 255 × 587 = 149685, grey 149, and 1, 1, 0 sums to 886, grey 0.
TEST(Luma, KnownColours) {
    const luma_case cases[] = {
        {0, 0, 0, 0},    {255, 255, 255, 255}, {255, 0, 0, 76},    {0, 255, 0, 149},
        {0, 0, 255, 29}, {255, 255, 0, 225},   {0, 255, 255, 178}, {255, 0, 255, 105},
        {1, 1, 0, 0},    {170, 85, 0, 100},    {4, 2, 1, 2},
    };
    for (const auto& c : cases) EXPECT_EQ(tone_luma(c.r, c.g, c.b), c.grey) << c.r << "," << c.g << "," << c.b;
}

// Holds because the weights add up to exactly 1000; any other total would shift some greys.
TEST(Luma, GreysAreThemselves) {
    for (int g = 0; g < 256; ++g) EXPECT_EQ(tone_luma(g, g, g), g);
}

TEST(OverWhite, EndsAndRounding) {
    for (int c = 0; c < 256; ++c) {
        EXPECT_EQ(tone_over_white(c, 255), c);
        EXPECT_EQ(tone_over_white(c, 0), 255);
        for (int a = 0; a < 256; ++a) {
            // The numerator is whole and 255 is odd, so the quotient never ends in exactly one
            // half and a single integer lies within 0.5. Colour 1 at alpha 128 is 32513 / 255 =
            // 127.502 and must give 128; cutting it to 127 would fail.
            const double exact = (c * a + 255.0 * (255 - a)) / 255.0;
            ASSERT_LE(std::fabs(tone_over_white(c, a) - exact), 0.5) << c << " at alpha " << a;
        }
    }
    EXPECT_EQ(tone_over_white(0, 128), 127);
}

// ------------------------------------------------------------ luma limit

// The limit on the luma sum agrees with grey and level for every sum: the
// sums of one grey are 1000 Y … 1000 Y + 999.
TEST(LumaLimit, AgreesWithLevels) {
    // b stands for a place's value in the 8 × 8 matrix, 0 to 63; a place gets its dot when the
    // level is greater than b.
    for (int b = 0; b < 64; ++b)
        for (int y = 0; y < 256; ++y)
            for (int s : {1000 * y, 1000 * y + 999}) {
                // White sums to 255000, so the upper end of the last grey, 255999, can't occur and
                // is left out.
                if (s > tone_luma_sum(255, 255, 255)) continue;
                // The two sides compared are "sum below the limit" and "level above b". Testing
                // both ends of each grey is enough: the level is constant between them, and a sum
                // in between can't cross the limit if neither end does.
                EXPECT_EQ(s<tone_luma_limit(b), tone_level(s / 1000)> b) << "sum " << s << " place " << b;
            }
}

}  // namespace
