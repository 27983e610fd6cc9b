// Tone printing end to end, dot for dot: every layout built with the test
// writer, each pixel's grey worked out here from the colours the file
// defines, and every printed dot compared with the Bayer matrix's; flat
// greys of every level; the anchoring; inversion; short files, runs past
// the last row, damaged headers, other layouts and the switch's spellings.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <unistd.h>

#include "bayer.h"
#include "pcl_reader.h"
#include "pcx_writer.h"
#include "print_job.h"
#include "run.h"

namespace {

using testpcx::bytes;
using greys = std::vector<std::vector<int>>;  // [y][x]

struct colour {
    int r, g, b;
};

int luma(const colour& c) { return (299 * c.r + 587 * c.g + 114 * c.b) / 1000; }

int over_white(int c, int a) { return static_cast<int>(std::lround((c * a + 255.0 * (255 - a)) / 255.0)); }

// The rows tone printing should send for an image of these greys.
std::vector<bytes> expected_rows(const greys& g, bool negative) {
    std::vector<bytes> rows;
    for (std::size_t y = 0; y < g.size(); ++y) {
        const int w = static_cast<int>(g[y].size());
        bytes row(static_cast<std::size_t>((w + 7) / 8), 0);
        for (int x = 0; x < w; ++x)
            if (testbayer::dot(g[y][static_cast<std::size_t>(x)], x, static_cast<int>(y), negative))
                row[static_cast<std::size_t>(x / 8)] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
        rows.push_back(row);
    }
    return rows;
}

std::vector<std::string> tone(bool negative) {
    return negative ? std::vector<std::string>{"-g", "-i"} : std::vector<std::string>{"-g"};
}

// A value per pixel that changes from pixel to pixel and row to row without
// a short period.
int mix(int x, int y, int salt) {
    unsigned h =
        static_cast<unsigned>(x) * 2654435761u + static_cast<unsigned>(y) * 40503u + static_cast<unsigned>(salt);
    h ^= h >> 13;
    h *= 0x5BD1E995u;
    return static_cast<int>((h ^ (h >> 15)) & 0xFF);
}

colour table_colour(int i) { return {(i * 67 + 13) & 0xFF, (255 - i * 29) & 0xFF, (i * 151 + 90) & 0xFF}; }

bytes colormap(int n) {
    bytes m(48, 0);
    for (int i = 0; i < n; ++i) {
        const colour c = table_colour(i);
        m[static_cast<std::size_t>(3 * i)] = static_cast<std::uint8_t>(c.r);
        m[static_cast<std::size_t>(3 * i + 1)] = static_cast<std::uint8_t>(c.g);
        m[static_cast<std::size_t>(3 * i + 2)] = static_cast<std::uint8_t>(c.b);
    }
    return m;
}

// One file and the greys of its image.
struct fixture {
    testpcx::image im;
    greys grey;
};

// Pixels past the width are set to ones, which must not show.
constexpr int padding = 0xFF;

// Indexed layouts of one-bit planes (planes 1–4) or packed pixels (bits
// 1, 2, 4), colours from the header colormap.
fixture indexed(int bits, int planes, int w, int h) {
    const int per_byte = 8 / bits;
    const int bpl = ((w + per_byte - 1) / per_byte + 2) & ~1;  // even, with a spare byte or two
    fixture f{testpcx::typed(planes, bits, w, h, bpl), {}};
    const int colours = 1 << (bits * planes);
    f.im.colormap = colormap(colours);
    for (int y = 0; y < h; ++y) {
        std::vector<int> idx(static_cast<std::size_t>(bpl * per_byte), colours - 1);
        std::vector<int> g;
        for (int x = 0; x < w; ++x) {
            idx[static_cast<std::size_t>(x)] = mix(x, y, bits * 10 + planes) % colours;
            g.push_back(luma(table_colour(idx[static_cast<std::size_t>(x)])));
        }
        f.grey.push_back(g);
        for (int p = 0; p < planes; ++p)
            for (int i = 0; i < bpl; ++i) {
                int byte = 0;
                for (int k = 0; k < per_byte; ++k) {
                    const int x = i * per_byte + k;
                    const int v =
                        x < w ? (idx[static_cast<std::size_t>(x)] >> (p * bits)) & ((1 << bits) - 1) : padding;
                    byte |= (v & ((1 << bits) - 1)) << (8 - bits * (k + 1));
                }
                f.im.data.push_back(static_cast<std::uint8_t>(byte));
            }
    }
    return f;
}

fixture eight_bit(int w, int h, bool with_palette) {
    const int bpl = (w + 2) & ~1;
    fixture f{testpcx::typed(1, 8, w, h, bpl), {}};
    if (with_palette)
        for (int i = 0; i < 256; ++i) {
            const colour c = table_colour(i);
            f.im.palette.insert(f.im.palette.end(), {static_cast<std::uint8_t>(c.r), static_cast<std::uint8_t>(c.g),
                                                     static_cast<std::uint8_t>(c.b)});
        }
    for (int y = 0; y < h; ++y) {
        std::vector<int> g;
        for (int i = 0; i < bpl; ++i) {
            const int v = i < w ? mix(i, y, 8) : padding;
            f.im.data.push_back(static_cast<std::uint8_t>(v));
            if (i < w) g.push_back(with_palette ? luma(table_colour(v)) : v);
        }
        f.grey.push_back(g);
    }
    return f;
}

// How the pixels of a direct-colour fixture change along a line. With
// `eights`, most runs of eight pixels from the line's start share one
// colour, as paper and flat areas do, and in the others one plane or more
// changes from pixel to pixel. With `paper`, every other stretch of 32
// pixels is white, but in some rows for one pixel whose green is 0.
enum class spread { pixels, eights, paper };

fixture direct(int w, int h, bool alpha, spread kind = spread::pixels) {
    const int planes = alpha ? 4 : 3;
    const int bpl = (w + 2) & ~1;
    fixture f{testpcx::typed(planes, 8, w, h, bpl), {}};
    for (int y = 0; y < h; ++y) {
        std::vector<int> ch[4];
        for (int p = 0; p < planes; ++p)
            for (int i = 0; i < bpl; ++i) {
                // Alpha at both ends often, so that clear and opaque pixels appear.
                const int g8 = i / 8, mode = (g8 + y) % 4;  // 0, 1: all alike; 2: one plane not; 3: none
                const bool alike = kind == spread::eights && (mode < 2 || (mode == 2 && g8 % planes != p));
                int v = mix(alike ? i / 8 : i, y, 30 + p);
                if (kind == spread::paper && (i / 32 + y) % 2 == 0)
                    v = y % 3 == 1 && i % 32 == (7 * y) % 32 && p == 1 ? 0 : 255;
                if (p == 3 && v < 64) v = 0;
                if (p == 3 && v > 192) v = 255;
                f.im.data.push_back(static_cast<std::uint8_t>(i < w ? v : padding));
                ch[p].push_back(v);
            }
        std::vector<int> g;
        for (std::size_t x = 0; x < static_cast<std::size_t>(w); ++x) {
            colour c{ch[0][x], ch[1][x], ch[2][x]};
            if (alpha) c = {over_white(c.r, ch[3][x]), over_white(c.g, ch[3][x]), over_white(c.b, ch[3][x])};
            g.push_back(luma(c));
        }
        f.grey.push_back(g);
    }
    return f;
}

struct layout_case {
    const char* name;
    const char* type;
    std::function<fixture(int, int)> make;
    // The grey of a pixel whose bits are all set, in a file cut short: an
    // 8-bit file has lost its palette with its end, so index 255 is grey 255.
    int all_ones;
};

void PrintTo(const layout_case& c, std::ostream* os) { *os << c.name; }

const layout_case layouts[] = {
    {"Mono", "monochrome", [](int w, int h) { return indexed(1, 1, w, h); }, luma(table_colour(1))},
    {"TwoPlanes", "4 color", [](int w, int h) { return indexed(1, 2, w, h); }, luma(table_colour(3))},
    {"ThreePlanes", "8 color", [](int w, int h) { return indexed(1, 3, w, h); }, luma(table_colour(7))},
    {"FourPlanes", "16 color", [](int w, int h) { return indexed(1, 4, w, h); }, luma(table_colour(15))},
    {"Packed2Bit", "4 color", [](int w, int h) { return indexed(2, 1, w, h); }, luma(table_colour(3))},
    {"Packed4Bit", "16 color", [](int w, int h) { return indexed(4, 1, w, h); }, luma(table_colour(15))},
    {"Palette", "256 color", [](int w, int h) { return eight_bit(w, h, true); }, 255},
    {"NoPaletteIsGrey", "256 color", [](int w, int h) { return eight_bit(w, h, false); }, 255},
    {"Rgb", "24-bit color", [](int w, int h) { return direct(w, h, false); }, 255},
    {"RgbAlpha", "32-bit color", [](int w, int h) { return direct(w, h, true); }, 255},
    {"RgbEightAlike", "24-bit color", [](int w, int h) { return direct(w, h, false, spread::eights); }, 255},
    {"RgbAlphaEightAlike", "32-bit color", [](int w, int h) { return direct(w, h, true, spread::eights); }, 255},
    {"RgbPaper", "24-bit color", [](int w, int h) { return direct(w, h, false, spread::paper); }, 255},
    {"RgbAlphaPaper", "32-bit color", [](int w, int h) { return direct(w, h, true, spread::paper); }, 255},
};

// Widths around the byte and word boundaries of a row; 11 rows wrap the
// pattern rows.
const int widths[] = {1, 7, 8, 9, 63, 64, 65, 203};

class Layouts : public ::testing::TestWithParam<std::tuple<layout_case, int, bool>> {};

TEST_P(Layouts, EveryDotFromTheFilesColours) {
    const auto& [c, w, negative] = GetParam();
    const int h = 11;
    fixture f = c.make(w, h);
    auto p = testjob::print(testpcx::encode(f.im), tone(negative));
    EXPECT_EQ(p.run.status, 0);
    EXPECT_EQ(p.run.out, testcon::printed(w, h, f.im.bytes_per_line, c.type));
    const auto want = expected_rows(f.grey, negative);
    EXPECT_EQ(p.job.rows, want);
    EXPECT_EQ(p.prn, testjob::expected_prn(want));
}

INSTANTIATE_TEST_SUITE_P(Cases, Layouts,
                         ::testing::Combine(::testing::ValuesIn(layouts), ::testing::ValuesIn(widths),
                                            ::testing::Bool()),
                         [](const ::testing::TestParamInfo<Layouts::ParamType>& i) {
                             return std::string(std::get<0>(i.param).name) + "Width" +
                                    std::to_string(std::get<1>(i.param)) + (std::get<2>(i.param) ? "Negative" : "");
                         });

// The greys these tests expect agree with netpbm's reading of the same
// files (to its rounding), but for the two layouts it reads otherwise: a
// grey file without a palette, and alpha, which it multiplies with.
class NetpbmReading : public ::testing::TestWithParam<layout_case> {};

TEST_P(NetpbmReading, AgreesWithTheExpectedGreys) {
    if (::access("/usr/bin/pcxtoppm", X_OK) != 0) GTEST_SKIP() << "netpbm is not installed";
    const layout_case& c = GetParam();
    const int w = 203, h = 11;
    fixture f = c.make(w, h);
    testrun::scratch dir;
    testpcx::write_file(dir.path("f.pcx"), testpcx::encode(f.im));
    auto r = testrun::shell("pcxtoppm f.pcx | ppmtopgm > f.pgm", dir.dir);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string pgm = testrun::slurp(dir.path("f.pgm"));
    ASSERT_GE(pgm.size(), static_cast<std::size_t>(w * h));
    const std::size_t at = pgm.size() - static_cast<std::size_t>(w * h);
    int off = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int theirs = static_cast<unsigned char>(pgm[at + static_cast<std::size_t>(y * w + x)]);
            off += std::abs(theirs - f.grey[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)]) > 1;
        }
    EXPECT_EQ(off, 0) << "pixels whose grey netpbm reads otherwise";
}

std::vector<layout_case> read_alike() {
    std::vector<layout_case> v;
    for (const layout_case& c : layouts)
        if (std::string(c.name) != "NoPaletteIsGrey" && std::string(c.name).find("RgbAlpha") != 0) v.push_back(c);
    return v;
}

INSTANTIATE_TEST_SUITE_P(Cases, NetpbmReading, ::testing::ValuesIn(read_alike()),
                         [](const ::testing::TestParamInfo<layout_case>& i) { return std::string(i.param.name); });

// ---------------------------------------------------------------- flat greys

// Every grey 0–255 in a cell of its own, 16 × 16 cells of 8 × 8 pixels, in a
// grey file without a palette and in a 24-bit file of equal channels.
int cell_grey(int x, int y) { return (y / 8) * 16 + x / 8; }

testpcx::image flat_greys(int planes) {
    testpcx::image im = testpcx::typed(planes, 8, 128, 128, 128);
    for (int y = 0; y < 128; ++y)
        for (int p = 0; p < planes; ++p)
            for (int x = 0; x < 128; ++x) im.data.push_back(static_cast<std::uint8_t>(cell_grey(x, y)));
    return im;
}

int cell_dots(const std::vector<bytes>& rows, int cx, int cy) {
    int n = 0;
    for (int y = cy * 8; y < cy * 8 + 8; ++y)
        n += std::popcount(rows[static_cast<std::size_t>(y)][static_cast<std::size_t>(cx)]);
    return n;
}

class FlatGreys : public ::testing::TestWithParam<std::tuple<int, bool>> {};

TEST_P(FlatGreys, EachCellHoldsItsLevelsDots) {
    const auto& [planes, negative] = GetParam();
    auto p = testjob::print(testpcx::encode(flat_greys(planes)), tone(negative));
    ASSERT_EQ(p.run.status, 0) << p.run.out;
    ASSERT_EQ(p.job.rows.size(), 128u);
    for (int g = 0; g < 256; ++g) {
        const int level = testbayer::level(g);
        EXPECT_EQ(cell_dots(p.job.rows, g % 16, g / 16), negative ? 64 - level : level) << "grey " << g;
    }
    greys grey(128, std::vector<int>(128));
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 128; ++x) grey[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] = cell_grey(x, y);
    EXPECT_EQ(p.job.rows, expected_rows(grey, negative));
}

INSTANTIATE_TEST_SUITE_P(Cases, FlatGreys, ::testing::Combine(::testing::Values(1, 3), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<FlatGreys::ParamType>& i) {
                             return std::string(std::get<0>(i.param) == 1 ? "GreyFile" : "Rgb") +
                                    (std::get<1>(i.param) ? "Negative" : "");
                         });

// The matrix starts at the image's first pixel and first row, whatever the
// header's bounds and the origin on the page.
TEST(Anchor, AtTheImagesTopLeftPixel) {
    testpcx::image im = flat_greys(1);
    const auto plain = testjob::print(testpcx::encode(im), {"-g"});
    im = testpcx::bounds(im, 5, im.xmax + 5, 3, im.ymax + 3);
    const auto moved = testjob::print(testpcx::encode(im), {"-g", "-x0.37", "-y1.01"});
    EXPECT_EQ(moved.job.start, testpcl::start(111, 303, 100));
    EXPECT_EQ(moved.job.rows, plain.job.rows);
    ASSERT_EQ(plain.job.rows.size(), 128u);
    // Grey 128 sits in cell (0, 8): its first pattern row is the matrix's first.
    EXPECT_EQ(plain.job.rows[64][0], 0xAA);
}

// Colours whose luma sums 299 R + 587 G + 114 B lie at both ends of each
// grey, 1000 Y and 1000 Y + 999, side by side so that no eight are alike:
// any weight or limit one off moves some of them to the next grey.
std::vector<colour> luma_edges() {
    std::vector<colour> found;
    for (int y = 0; y < 256; ++y)
        for (int sum : {1000 * y, 1000 * y + 999}) {
            bool done = false;
            for (int b = 255; b >= 0 && !done; --b)
                for (int g = 0; g < 256 && !done; ++g) {
                    const int rest = sum - 587 * g - 114 * b;
                    if (rest < 0 || rest % 299 || rest / 299 > 255) continue;
                    found.push_back({rest / 299, g, b});
                    done = true;
                }
        }
    return found;
}

TEST(LumaEdges, EveryGreysFirstAndLastSum) {
    const std::vector<colour> edges = luma_edges();
    ASSERT_GT(edges.size(), 400u);
    const int w = static_cast<int>(edges.size()), h = 16;
    testpcx::image im = testpcx::typed(3, 8, w, h, w);
    greys grey;
    for (int y = 0; y < h; ++y) {
        std::vector<int> g;
        for (int p = 0; p < 3; ++p)
            for (int x = 0; x < w; ++x) {
                const colour& c = edges[static_cast<std::size_t>((x + 37 * y) % w)];
                im.data.push_back(static_cast<std::uint8_t>(p == 0 ? c.r : p == 1 ? c.g : c.b));
                if (p == 0) g.push_back(luma(c));
            }
        grey.push_back(g);
    }
    for (bool negative : {false, true}) {
        auto p = testjob::print(testpcx::encode(im), tone(negative));
        EXPECT_EQ(p.run.status, 0);
        EXPECT_EQ(p.job.rows, expected_rows(grey, negative)) << (negative ? "-g -i" : "-g");
    }
}

// ---------------------------------------------------------- edges of a file

TEST(ShortFile, MissingBytesReadAsFF) {
    const int w = 21, h = 9;
    for (const layout_case& c : layouts) {
        SCOPED_TRACE(c.name);
        fixture f = c.make(w, h);
        bytes file = testpcx::encode(f.im);
        file.resize(128 + 6);
        for (bool negative : {false, true}) {
            auto p = testjob::print(file, tone(negative));
            EXPECT_EQ(p.run.status, 0);
            ASSERT_EQ(p.job.rows.size(), static_cast<std::size_t>(h));
            // The last row lies wholly past the end: each pixel has all its
            // bits set.
            greys g(static_cast<std::size_t>(h), std::vector<int>(static_cast<std::size_t>(w), c.all_ones));
            EXPECT_EQ(p.job.rows.back(), expected_rows(g, negative).back());
        }
    }
}

// A file of encoding 0 holds its bytes as they stand, with no runs, in
// every layout.
TEST(EncodingZero, EveryByteStandsForItself) {
    for (const layout_case& c : layouts) {
        SCOPED_TRACE(c.name);
        fixture f = c.make(37, 5);
        testpcx::image plain = f.im;
        plain.encoding = 0;
        testpcx::bytes file = testpcx::raw(plain, f.im.data);
        if (!f.im.palette.empty()) {
            file.push_back(0x0C);
            file.insert(file.end(), f.im.palette.begin(), f.im.palette.end());
        }
        auto p = testjob::print(file, {"-g"});
        EXPECT_EQ(p.run.status, 0);
        EXPECT_EQ(p.job.rows, expected_rows(f.grey, false));
    }
}

// A run that goes on past the last row is decoded and never sent.
TEST(RunPastLastRow, NothingMoreIsSent) {
    testpcx::image im = testpcx::typed(3, 8, 10, 2, 10);
    im.data.assign(60, 0x40);
    bytes runs = testpcx::encode_runs(im.data);
    runs.push_back(0xFF);  // a run of 63 bytes, all past the last row
    runs.push_back(0x00);
    auto p = testjob::print(testpcx::raw(im, runs), {"-g"});
    EXPECT_EQ(p.run.status, 0);
    greys g(2, std::vector<int>(10, 0x40));
    EXPECT_EQ(p.prn, testjob::expected_prn(expected_rows(g, false)));
}

// A width larger than one line holds, for each layout.
struct damaged_case {
    const char* name;
    int bits, planes, bpl, width;
};

void PrintTo(const damaged_case& c, std::ostream* os) { *os << c.name; }

class DamagedHeader : public ::testing::TestWithParam<damaged_case> {};

TEST_P(DamagedHeader, WidthBeyondTheLineIsRefused) {
    const damaged_case& c = GetParam();
    testrun::scratch dir;
    for (int extra : {0, 1}) {
        testpcx::image im = testpcx::typed(c.planes, c.bits, c.width + extra, 2, c.bpl);
        im.data.assign(static_cast<std::size_t>(2 * c.planes * c.bpl), 0);
        auto p = testjob::print(testpcx::encode(im), {"-g"});
        if (extra == 0) {
            EXPECT_EQ(p.run.status, 0) << p.run.out;
            EXPECT_EQ(p.job.rows.size(), 2u);
        } else {
            EXPECT_EQ(p.run.out, testcon::refused("Invalid PCX header"));
            EXPECT_EQ(p.run.status, 1);
            EXPECT_EQ(p.prn, "");
        }
    }
}

const damaged_case damaged_cases[] = {
    {"Mono", 1, 1, 3, 24},      {"TwoPlanes", 1, 2, 3, 24}, {"FourPlanes", 1, 4, 3, 24}, {"Packed2Bit", 2, 1, 3, 12},
    {"Packed4Bit", 4, 1, 3, 6}, {"Palette", 8, 1, 5, 5},    {"Rgb", 8, 3, 5, 5},         {"RgbAlpha", 8, 4, 5, 5},
};

INSTANTIATE_TEST_SUITE_P(Cases, DamagedHeader, ::testing::ValuesIn(damaged_cases),
                         [](const ::testing::TestParamInfo<damaged_case>& i) { return std::string(i.param.name); });

// Layouts no viewer reads: not printed, as without -g.
TEST(OtherLayouts, AreUnsupported) {
    const int layouts_[][2] = {{8, 2}, {2, 2}, {1, 5}, {4, 4}, {16, 1}};
    for (const auto& l : layouts_) {
        SCOPED_TRACE(std::to_string(l[0]) + " bits, " + std::to_string(l[1]) + " planes");
        testpcx::image im = testpcx::typed(l[1], l[0], 4, 1, 4);
        im.data.assign(static_cast<std::size_t>(4 * l[1]), 0);
        auto p = testjob::print(testpcx::encode(im), {"-g"});
        EXPECT_EQ(p.run.status, 1);
        EXPECT_EQ(p.run.out, testcon::printing("pic.pcx", 4, 1, 4, testcon::unsupported) + testcon::done);
        EXPECT_EQ(p.prn, testpcl::start(0, 0, 100) + testpcl::end_raster);
    }
}

// -------------------------------------------------------------- the switch

TEST(Switch, EverySpellingIsTone) {
    fixture f = eight_bit(20, 3, true);
    const bytes file = testpcx::encode(f.im);
    const std::string want = testjob::expected_prn(expected_rows(f.grey, false));
    for (const char* s : {"-g", "/g", "-G", "/G", "-grey", "-gray", "/Gx"}) {
        auto p = testjob::print(file, {s});
        EXPECT_EQ(p.run.status, 0) << s;
        EXPECT_EQ(p.prn, want) << s;
    }
}

// Without the switch the classic reading stays: the same file prints its
// palette indices by the nearest of entries 0–15, not by their grey.
TEST(Switch, WithoutItTheClassicPrintStays) {
    fixture f = eight_bit(20, 3, true);
    const bytes file = testpcx::encode(f.im);
    EXPECT_NE(testjob::print(file).prn, testjob::print(file, {"-g"}).prn);
    EXPECT_EQ(testjob::print(file).run.out, testcon::printed(20, 3, f.im.bytes_per_line, "256 color"));
}

}  // namespace
