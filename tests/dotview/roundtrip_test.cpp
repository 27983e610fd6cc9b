// dotjob prints a PCX image to a file, dotview draws that file: the page
// must hold exactly the dots the image calls for, where the origin says.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>

#include "dotview_test.h"
#include "pcx_writer.h"

namespace {

using dvtest::bitmap;

// The 8×8 dither cell each of the 16 colour indices prints.
constexpr std::uint8_t dither[16][8] = {
    {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, {0xFF, 0xAA, 0xFF, 0xAA, 0xFF, 0xAA, 0xFF, 0xAA},
    {0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55}, {0xAA, 0x41, 0xAA, 0x14, 0xAA, 0x41, 0xAA, 0x14},
    {0x88, 0x22, 0x88, 0x22, 0x88, 0x22, 0x88, 0x22}, {0x80, 0x08, 0x80, 0x08, 0x80, 0x08, 0x80, 0x08},
    {0x80, 0x00, 0x08, 0x00, 0x80, 0x00, 0x08, 0x00}, {0, 0, 0, 0, 0, 0, 0, 0},
    {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, {0xFF, 0xAA, 0xFF, 0xAA, 0xFF, 0xAA, 0xFF, 0xAA},
    {0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA}, {0x14, 0xAA, 0x41, 0xAA, 0x14, 0xAA, 0x41, 0xAA},
    {0x22, 0x88, 0x22, 0x88, 0x22, 0x88, 0x22, 0x88}, {0x80, 0x08, 0x80, 0x08, 0x80, 0x08, 0x80, 0x08},
    {0x08, 0x00, 0x80, 0x00, 0x08, 0x00, 0x80, 0x00}, {0, 0, 0, 0, 0, 0, 0, 0},
};

// A linear congruential generator: the seed alone fixes the sequence, so a failing case repeats
// exactly. Seed 7 steps to 3429651764, whose bits 16 to 23 give 0x6C as the first byte.
struct noise {
    std::uint32_t s;
    std::uint8_t next() {
        s = s * 1103515245u + 12345u;
        // The low bits of such a generator repeat after short periods (the lowest one just
        // alternates), so the byte comes from higher up.
        return static_cast<std::uint8_t>(s >> 16);
    }
};

// Colour rows go out as whole bytes; the dots past the width stay white.
bitmap dithered(int w, int h, auto index_of) {
    // The width is rounded up to a multiple of 8: 27 and 29 pixels both give 32 dots.
    bitmap b((w + 7) / 8 * 8, h);
    // The cell is tied to the image's own corner: y & 7 picks its row, x & 7 its column, highest
    // bit leftmost. Index 1 on row 1 is 0xAA, which sets the dots at even x.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) b.set(x, y, (dither[index_of(x, y)][y & 7] >> (7 - (x & 7))) & 1);
    return b;
}

struct fixture {
    testpcx::image pcx;
    bitmap raster;  // the dots dotjob sends, from the image's top-left corner
};

// Bits past the width are set in the file: they must never print.
fixture mono(bool invert) {
    fixture f{testpcx::mono(37, 21), {}};
    noise n{7};
    for (auto& b : f.pcx.data) b = n.next();
    const int bpl = f.pcx.bytes_per_line;
    // The raster is as wide as the stored row, padding included, because the viewer's reported
    // width is compared with it.
    f.raster = bitmap(bpl * 8, 21);
    // Comparing with invert flips the bit when invert is true: a 1 bit is a dot normally, a 0 bit
    // is one with -i.
    for (int y = 0; y < 21; ++y)
        for (int x = 0; x < 37; ++x) f.raster.set(x, y, ((f.pcx.data[y * bpl + x / 8] >> (7 - x % 8)) & 1) != invert);
    return f;
}

// bits_per_pixel is left at the image's default here; only the plane count is raised. 27 pixels
// take 4 bytes in a plane, with 5 bits of noise past the width.
fixture color16() {
    const int w = 27, h = 19, bpl = 4;
    fixture f;
    f.pcx.xmax = w - 1;
    f.pcx.ymax = h - 1;
    f.pcx.nplanes = 4;
    f.pcx.bytes_per_line = bpl;
    noise n{16};
    // A row holds its four planes one after another, 4 * 4 = 16 bytes, so 19 rows take 304 bytes.
    f.pcx.data.resize(static_cast<std::size_t>(h) * 4 * bpl);
    for (auto& b : f.pcx.data) b = n.next();
    // Pixel (10, 2) in plane 1 is in byte (2 * 4 + 1) * 4 + 10 / 8 = 37, shifted right by 5.
    auto bit = [&](int x, int y, int plane) { return (f.pcx.data[(y * 4 + plane) * bpl + x / 8] >> (7 - x % 8)) & 1; };
    // Plane 0 weighs 8 and plane 3 weighs 1, so a pixel set in plane 0 alone prints with cell 8,
    // not cell 1.
    f.raster = dithered(
        w, h, [&](int x, int y) { return 8 * bit(x, y, 0) + 4 * bit(x, y, 1) + 2 * bit(x, y, 2) + bit(x, y, 3); });
    return f;
}

fixture color256() {
    // One byte more than the 29 pixels: the noise in that last byte of a row must not reach the
    // page.
    const int w = 29, h = 17, bpl = 30;
    fixture f;
    f.pcx.xmax = w - 1;
    f.pcx.ymax = h - 1;
    f.pcx.bits_per_pixel = 8;
    f.pcx.bytes_per_line = bpl;
    noise n{256};
    f.pcx.palette.resize(768);
    for (auto& b : f.pcx.palette) b = n.next();
    f.pcx.data.resize(static_cast<std::size_t>(h) * bpl);
    for (auto& b : f.pcx.data) b = n.next();
    // There are 16 cells for 256 values. Values below 16 are used as they are; a higher one takes
    // the entry among the first 16 whose colour is nearest by summed squared RGB differences.
    auto nearest = [&](int v) {
        if (v < 16) return v;
        auto rgb = [&](int i, int c) { return static_cast<int>(f.pcx.palette[3 * i + c]); };
        int best = 0;
        // A negative distance means no entry has been tried yet, so entry 0 is accepted whatever
        // its distance.
        long best_d = -1;
        for (int i = 0; i < 16; ++i) {
            long d = 0;
            for (int c = 0; c < 3; ++c) d += static_cast<long>(rgb(v, c) - rgb(i, c)) * (rgb(v, c) - rgb(i, c));
            // The strict comparison keeps the lowest index when two entries are equally near.
            if (best_d < 0 || d < best_d) best = i, best_d = d;
        }
        return best;
    };
    f.raster = dithered(w, h, [&](int x, int y) { return nearest(f.pcx.data[y * bpl + x]); });
    return f;
}

std::string inches(long long dots, int dpi) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2f", static_cast<double>(dots) / dpi);
    return buf;
}

// The numbers repeat what the switches say: the job is printed from the string, the expected page
// is built from dpi, x and y. Change them together.
struct roundtrip {
    const char* name;
    // A plain function pointer, which the captureless lambdas in the table convert to; the image
    // is built when a test calls it.
    fixture (*make)();
    const char* switches;
    int dpi;
    double x, y;  // origin in inches, whole dots at every resolution used
};

const roundtrip cases[] = {
    {"mono_100", [] { return mono(false); }, "-r100 -x0.5 -y0.25", 100, 0.5, 0.25},
    {"mono_300", [] { return mono(false); }, "-r300 -x0.5 -y0.25", 300, 0.5, 0.25},
    {"mono_inverted_150", [] { return mono(true); }, "-i -r150 -x1.0 -y2.0", 150, 1.0, 2.0},
    {"color16_100", color16, "-r100 -x0.5 -y0.25", 100, 0.5, 0.25},
    {"color16_600", color16, "/R600 /X0.25 /Y0.5", 600, 0.25, 0.5},
    {"color256_75", color256, "-r75 -x4.0 -y0.0", 75, 4.0, 0.0},
    {"color256_300", color256, "-r300 -x0.5 -y0.25", 300, 0.5, 0.25},
};

void PrintTo(const roundtrip& c, std::ostream* os) { *os << c.name << ' ' << c.switches; }

class DotviewRoundTrip : public testing::TestWithParam<roundtrip> {};

// dotjob's origin is the cursor position: from the logical page's left
// edge, 1/4 in in from letter paper's, and from the top margin, 1/2 in down;
// a raster starts at the dot that holds that point.
long long origin_x(const roundtrip& c) { return (std::lround(c.x * 300) + 75) * c.dpi / 300; }
// The sum is in 300ths of an inch and is scaled to dots last, by a division that truncates. For
// color256_75, x is (1200 + 75) * 75 / 300 = 318.75, so the raster starts at dot 318.
long long origin_y(const roundtrip& c) { return (std::lround(c.y * 300) + 150) * c.dpi / 300; }

std::string summary(const roundtrip& c, int w, int h, const std::string& tail) {
    const long long ox = origin_x(c), oy = origin_y(c);
    return std::to_string(c.dpi) + " dpi, origin " + std::to_string(ox) + "," + std::to_string(oy) + " dots (" +
           inches(ox, c.dpi) + "," + inches(oy, c.dpi) + " in), " + std::to_string(w) + "x" + std::to_string(h) +
           " dots (" + inches(w, c.dpi) + "x" + inches(h, c.dpi) + " in), fits letter" + tail + "\n";
}

// Prints the case's image with extra switches and draws the job.
struct drawn {
    dvtest::outcome printed, viewed;
    bitmap page;
};

// The extra switches are appended directly to the case's own, so a non-empty string must begin
// with a space.
drawn print_and_view(const roundtrip& c, const fixture& f, const std::string& extra) {
    dvtest::scratch dir;
    testpcx::write_file(dir / "pic.pcx", testpcx::encode(f.pcx));
    drawn d;
    d.printed = dvtest::run(dir, dvtest::quote(DOTJOB_BIN) + " pic.pcx job.prn " + c.switches + extra);
    d.viewed = dvtest::run(dir, dvtest::quote(DOTVIEW_BIN) + " job.prn page.png");
    // After a failed view the page stays default-constructed; callers assert the status before
    // they compare pages.
    if (d.viewed.status == 0) d.page = dvtest::read_png(dir / "page.png");
    return d;
}

bitmap page_of(const roundtrip& c, const fixture& f) {
    bitmap want = dvtest::letter(c.dpi);
    // The full raster serves for compressed jobs too: the bytes they drop hold no dots, so the
    // page is the same.
    want.paste(f.raster, origin_x(c), origin_y(c));
    return want;
}

TEST_P(DotviewRoundTrip, PageHoldsTheImageDotsAtTheOrigin) {
    const roundtrip& c = GetParam();
    const fixture f = c.make();
    const drawn d = print_and_view(c, f, "");
    ASSERT_EQ(d.printed.status, 0) << d.printed.out << d.printed.err;
    ASSERT_EQ(d.viewed.status, 0) << d.viewed.err;
    EXPECT_EQ(d.viewed.err, "");
    EXPECT_EQ(d.viewed.out, summary(c, f.raster.width, f.raster.height, ""));
    EXPECT_EQ(dvtest::difference(page_of(c, f), d.page), "");
}

// Compressed rows drop their trailing zero bytes, so the raster is as wide
// as its rightmost byte with a dot.
TEST_P(DotviewRoundTrip, CompressedJobsDrawTheSamePage) {
    const roundtrip& c = GetParam();
    const fixture f = c.make();
    int w = 0;
    // The width is taken over the whole image, not row by row. A rightmost dot at x = 26 gives (26
    // / 8 + 1) * 8 = 32.
    for (int y = 0; y < f.raster.height; ++y)
        for (int x = 0; x < f.raster.width; ++x)
            if (f.raster.at(x, y)) w = std::max(w, (x / 8 + 1) * 8);
    // A null tail marks the switch whose row mode is not known beforehand, which is matched by
    // prefix below.
    const struct {
        const char* sw;
        const char* tail;
    } modes[] = {{" -c2", ", rows in mode 2"}, {" -c3", ", rows in mode 3"}, {" -c", nullptr}};
    for (const auto& m : modes) {
        SCOPED_TRACE(m.sw);
        const drawn d = print_and_view(c, f, m.sw);
        ASSERT_EQ(d.printed.status, 0) << d.printed.out << d.printed.err;
        ASSERT_EQ(d.viewed.status, 0) << d.viewed.err;
        EXPECT_EQ(d.viewed.err, "");
        // -c may send every row in mode 0, and then names no mode.
        const std::string want = summary(c, w, f.raster.height, m.tail ? m.tail : "");
        if (m.tail) {
            EXPECT_EQ(d.viewed.out, want);
        } else {
            // The final newline is cut from the expected text, so that a mode tail may follow
            // "fits letter".
            EXPECT_TRUE(d.viewed.out.starts_with(want.substr(0, want.size() - 1))) << d.viewed.out;
        }
        EXPECT_EQ(dvtest::difference(page_of(c, f), d.page), "");
    }
}

std::string inches4(long long dots, int dpi) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.4f", static_cast<double>(dots) / dpi);
    return buf;
}

// --info: the box of the image's black dots, to the dot, for plain and
// compressed jobs alike.
TEST_P(DotviewRoundTrip, InfoGivesTheBoxOfTheBlackDots) {
    const roundtrip& c = GetParam();
    const fixture f = c.make();
    // The box is gathered in raster coordinates; the origin is added to its edges afterwards.
    dvtest::extent_box ink;
    for (int y = 0; y < f.raster.height; ++y)
        for (int x = 0; x < f.raster.width; ++x)
            if (f.raster.at(x, y)) ink.add(x, y);
    ASSERT_TRUE(ink.any);
    const bitmap sheet = dvtest::letter(c.dpi);
    const long long x0 = origin_x(c) + ink.x0, y0 = origin_y(c) + ink.y0;
    const long long x1 = origin_x(c) + ink.x1, y1 = origin_y(c) + ink.y1;
    const std::string want = "page=1 paper=letter orientation=portrait dpi=" + std::to_string(c.dpi) +
                             " size=" + std::to_string(sheet.width) + "x" + std::to_string(sheet.height) +
                             " size_in=" + inches4(sheet.width, c.dpi) + "x" + inches4(sheet.height, c.dpi) +
                             " ink=" + std::to_string(x0) + "," + std::to_string(y0) + "," + std::to_string(x1) + "," +
                             std::to_string(y1) + " ink_in=" + inches4(x0, c.dpi) + "," + inches4(y0, c.dpi) + "," +
                             inches4(x1, c.dpi) + "," + inches4(y1, c.dpi) + " off_sheet=0 copies=1 duplex=none\n";
    // One expected line serves both runs, since dropping trailing zero bytes moves no black dot.
    for (const char* sw : {"", " -c"}) {
        SCOPED_TRACE(sw);
        dvtest::scratch dir;
        testpcx::write_file(dir / "pic.pcx", testpcx::encode(f.pcx));
        dvtest::outcome printed = dvtest::run(dir, dvtest::quote(DOTJOB_BIN) + " pic.pcx job.prn " + c.switches + sw);
        ASSERT_EQ(printed.status, 0) << printed.out << printed.err;
        dvtest::outcome info = dvtest::run(dir, dvtest::quote(DOTVIEW_BIN) + " --info job.prn");
        EXPECT_EQ(info.err, "");
        EXPECT_EQ(info.status, 0);
        EXPECT_EQ(info.out, want);
    }
}

// The case name becomes part of the test name, so it must be unique and keep to letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(DotjobJobs, DotviewRoundTrip, testing::ValuesIn(cases),
                         [](const auto& tc) { return std::string(tc.param.name); });

}  // namespace
