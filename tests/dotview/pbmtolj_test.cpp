// Jobs from a PCL writer written elsewhere: netpbm's pbmtolj, plain and
// with each of its compressions, must draw exactly the bitmap it was given.
#include <gtest/gtest.h>

#include <cstdlib>

#include "dotview_test.h"

namespace {

// Blank rows on top, runs long enough for PackBits, repeated rows for
// delta rows, noise elsewhere, and a width that ends inside a byte. No blank
// row follows a marked one: pbmtolj -delta writes such a row as an empty
// delta row, which repeats the row before rather than clearing it.
dvtest::bitmap fixture() {
    const int w = 203, h = 61;
    dvtest::bitmap b(w, h);
    std::uint32_t s = 99;
    for (int y = 3; y < h; ++y) {
        b.set(0, y);
        for (int x = 1; x < w; ++x) {
            s = s * 1103515245u + 12345u;
            bool noise = (s >> 16) & 1;
            if (y < 20) b.set(x, y, (x / 64 + y) % 2 == 0);
            else if (y < 30) b.set(x, y, x % 5 == 0);
            else b.set(x, y, noise);
        }
    }
    return b;
}

std::string pbm(const dvtest::bitmap& b) {
    std::string out = "P4\n" + std::to_string(b.width) + " " + std::to_string(b.height) + "\n";
    for (int y = 0; y < b.height; ++y)
        for (int x0 = 0; x0 < b.width; x0 += 8) {
            unsigned char byte = 0;
            for (int x = x0; x < x0 + 8 && x < b.width; ++x)
                if (b.at(x, y)) byte |= static_cast<unsigned char>(0x80 >> (x - x0));
            out += static_cast<char>(byte);
        }
    return out;
}

struct writer_case {
    const char* name;
    const char* options;
    int dpi;
    std::vector<const char*> modes;  // compression modes the job must use
    const char* ending;              // of the summary: the modes rows came in
};

const writer_case cases[] = {
    // The blank rows on top come before any mode is set.
    {"plain", "", 75, {"\x1b*b0M"}, " fits letter\n"},
    {"packbits", "-packbits", 75, {"\x1b*b2M"}, " fits letter, rows in modes 0 and 2\n"},
    {"packbits_300dpi", "-packbits -resolution 300", 300, {"\x1b*b2M"}, " fits letter, rows in modes 0 and 2\n"},
    {"delta", "-delta -resolution 150", 150, {"\x1b*b3M"}, " fits letter, rows in modes 0 and 3\n"},
    {"packbits_and_delta",
     "-compress -noreset",
     75,
     {"\x1b*b2M", "\x1b*b3M"},
     " fits letter, rows in modes 0, 2 and 3\n"},
};

void PrintTo(const writer_case& c, std::ostream* os) { *os << c.name; }

class DotviewPbmtolj : public testing::TestWithParam<writer_case> {};

TEST_P(DotviewPbmtolj, DrawsTheBitmapItWasGiven) {
    if (std::system("command -v pbmtolj >/dev/null 2>&1") != 0) GTEST_SKIP() << "pbmtolj (netpbm) is not installed";
    const writer_case& c = GetParam();
    dvtest::scratch dir;
    const dvtest::bitmap image = fixture();
    dvtest::write_bytes(dir / "in.pbm", pbm(image));

    dvtest::outcome written = dvtest::run(dir, std::string("pbmtolj ") + c.options + " in.pbm > job.pcl");
    ASSERT_EQ(written.status, 0) << written.err;
    const std::string pcl = dvtest::read_text(dir / "job.pcl");
    for (const char* mode : c.modes) EXPECT_NE(pcl.find(mode), std::string::npos) << "no " << mode + 1;
    dvtest::outcome viewed = dvtest::run(dir, dvtest::quote(DOTVIEW_BIN) + " job.pcl page.png");
    EXPECT_EQ(viewed.err, "");
    EXPECT_EQ(viewed.status, 0);
    // pbmtolj starts the raster at the cursor after its top margin of 0: the
    // logical page's top-left corner, 1/4 in from letter paper's left edge.
    const int x = c.dpi / 4, y = 0;
    EXPECT_TRUE(viewed.out.starts_with(std::to_string(c.dpi) + " dpi, origin " + std::to_string(x) + "," +
                                       std::to_string(y) + " dots"))
        << viewed.out;
    EXPECT_TRUE(viewed.out.ends_with(c.ending)) << viewed.out;

    dvtest::bitmap want = dvtest::letter(c.dpi);
    want.paste(image, x, y);
    EXPECT_EQ(dvtest::difference(want, dvtest::read_png(dir / "page.png")), "");
}

INSTANTIATE_TEST_SUITE_P(Netpbm, DotviewPbmtolj, testing::ValuesIn(cases),
                         [](const auto& tc) { return std::string(tc.param.name); });

}  // namespace
