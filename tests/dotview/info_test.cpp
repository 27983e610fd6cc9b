// --info: one line of geometry a page, for tests of dotjob's layout, from
// the rows alone: no PNG is written, none is named.
#include <gtest/gtest.h>

#include <string>

#include "dotview_test.h"

namespace {

using namespace std::string_literals;
using dvtest::job;

struct info_case {
    const char* name;
    std::string job;
    const char* options;
    std::string out;
};

const info_case cases[] = {
    // The ink is the black dots only: the row's leading zero byte and the
    // blank second row do not count. x1,y1 lie one past the last dot.
    {"ink_of_the_black_dots", job("~*t300R~*p100x200Y~*r1A~*b3W\x00\x18\x00~*b1W\x00~*b2W\x00\x01~*rB"s), "",
     "page=1 paper=letter orientation=portrait dpi=300 size=2550x3300 size_in=8.5000x11.0000 "
     "ink=186,350,191,353 ink_in=0.6200,1.1667,0.6367,1.1767 off_sheet=0 copies=1 duplex=none\n"},
    {"dots_off_the_sheet", job("~*t300R~*p-100x0Y~*r1A~*b3W\xFF\xFF\xFF~*rB"s), "--page a4",
     "page=1 paper=a4 orientation=portrait dpi=300 size=2480x3508 size_in=8.2667x11.6933 "
     "ink=-29,150,-5,151 ink_in=-0.0967,0.5000,-0.0167,0.5033 off_sheet=24 copies=1 duplex=none\n"},
    {"straddling_the_bottom_edge", job("~&u600D~*t600R~&l0E~*p0x6599Y~*r1A~*b1W\xFF~*b1W\xFF~*rB"s), "",
     "page=1 paper=letter orientation=portrait dpi=600 size=5100x6600 size_in=8.5000x11.0000 "
     "ink=150,6599,158,6601 ink_in=0.2500,10.9983,0.2633,11.0017 off_sheet=8 copies=1 duplex=none\n"},
    // Turned: a landscape page is wide, and rows along the sheet run down it.
    {"landscape_along_the_sheet", job("~&l27A~&l1O~*t600R~*p300x0Y~*r1A~*b1W\xF0~*b1W\x80~*rB"s), "",
     "page=1 paper=a3 orientation=landscape dpi=600 size=9921x7016 size_in=16.5350x11.6933 "
     "ink=716,300,718,304 ink_in=1.1933,0.5000,1.1967,0.5067 off_sheet=0 copies=1 duplex=none\n"},
    {"blank_pages_and_copies", job("~&l3X~&l2S\f~&l81A~&l1O~*t100R~*r0F~*r0A~*b1W\x80~*rB"s), "",
     "page=1 paper=letter orientation=portrait dpi=75 size=638x825 size_in=8.5067x11.0000 "
     "ink=none ink_in=none off_sheet=0 copies=3 duplex=short-edge\n"
     "page=2 paper=com10 orientation=landscape dpi=100 size=950x413 size_in=9.5000x4.1300 "
     "ink=20,50,21,51 ink_in=0.2000,0.5000,0.2100,0.5100 off_sheet=0 copies=3 duplex=short-edge\n"},
};

void PrintTo(const info_case& c, std::ostream* os) { *os << c.name; }

class DotviewInfo : public testing::TestWithParam<info_case> {};

TEST_P(DotviewInfo, OneLineAPageAndNoFile) {
    const info_case& c = GetParam();
    dvtest::scratch dir;
    dvtest::write_bytes(dir / "job.pcl", c.job);
    dvtest::outcome r = dvtest::run(dir, dvtest::quote(DOTVIEW_BIN) + " --info job.pcl " + c.options);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, c.out);
    std::size_t files = 0;
    for (const auto& e : dvtest::fs::directory_iterator(dir / ""))
        files += e.path().filename() != "stdout" && e.path().filename() != "stderr";
    EXPECT_EQ(files, 1u);
}

INSTANTIATE_TEST_SUITE_P(Geometry, DotviewInfo, testing::ValuesIn(cases),
                         [](const auto& tc) { return std::string(tc.param.name); });

// A bad job still reports what it could read, with the error's exit status.
TEST(DotviewInfoBad, ReportsThePageAndFails) {
    dvtest::scratch dir;
    dvtest::write_bytes(dir / "job.pcl", job("~*t300R~&l0E~*p0x0Y~*r1A~*b1W\x80"s));
    dvtest::outcome r = dvtest::run(dir, dvtest::quote(DOTVIEW_BIN) + " job.pcl --info");
    EXPECT_EQ(r.err, "dotview: offset 30: missing end raster (ESC*rB) for the raster started at offset 19\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out,
              "page=1 paper=letter orientation=portrait dpi=300 size=2550x3300 size_in=8.5000x11.0000 "
              "ink=75,0,76,1 ink_in=0.2500,0.0000,0.2533,0.0033 off_sheet=0 copies=1 duplex=none\n");
}

}  // namespace
