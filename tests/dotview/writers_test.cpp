// Jobs of other PCL writers, drawn where the printer puts them: the page
// Ghostscript renders for a small PostScript file, beside the page dotview
// draws from the job that Ghostscript's laser printer drivers, or CUPS's
// rastertohp driver, write for the same file.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "dotview_test.h"

namespace {

// Letter paper; a few filled boxes and a triangle well inside what every
// writer prints (Ghostscript's drivers leave 1/6 in, rastertohp's PPD 1/4 and 1/2 in).
const char* const postscript = R"(%!PS
<< /PageSize [612 792] >> setpagedevice
/box { 4 2 roll moveto dup 0 exch rlineto exch 0 rlineto neg 0 exch rlineto closepath fill } def
72 72 144 72 box
300 500 36 144 box
403.5 700.25 100.5 20 box
100 400 moveto 200 420 lineto 120 600 lineto closepath fill
540 90 1 1 box
showpage
)";

bool have(const std::string& program) {
    return std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}

constexpr const char* rastertohp = "/usr/lib/cups/filter/rastertohp";

struct writer {
    const char* name;
    std::string command;  // writes job.pcl from page.ps in the scratch folder
    int dpi;
    int down;                      // dots the job asks the printer to move the page down
    bool drop_top_offset = false;  // the job's ESC&l36Z set to 0 before viewing
    bool pjl = false;
};

std::string ghostscript(const char* device, int dpi, const char* output = "job.pcl") {
    return std::string("gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=") + device + " -r" + std::to_string(dpi) +
           " -sOutputFile=" + output + " page.ps";
}

// CUPS raster from Ghostscript's cups device with the margins of the
// generic LaserJet PPD, then rastertohp with that PPD, as the scheduler runs it.
std::string cups(int dpi) {
    const std::string r = std::to_string(dpi);
    return "ppdc -d ppd /usr/share/cups/drv/sample.drv >/dev/null && "
           "gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=cups -dcupsColorSpace=3 -dcupsBitsPerColor=1 -r" +
           r +
           " -scupsPageSizeName=Letter -sOutputFile=page.ras -c '<</.HWMargins[18 36 18 36] /Margins[0 "
           "0]>>setpagedevice' -f page.ps && PPD=ppd/laserjet.ppd " +
           rastertohp + " 1 user page 1 'Resolution=" + r + "dpi' page.ras > job.pcl";
}

// Ghostscript's LaserJet 4 drivers send ESC&l-180u36Z: the logical page
// 1/4 in to the left, which puts its edge on the sheet's, and 36 decipoints
// (0.05 in) down, which a printer honours and Ghostscript's own bitmap does not show.
const writer writers[] = {
    {"ljet4_300", ghostscript("ljet4", 300), 300, 15},
    {"ljet4_600", ghostscript("ljet4", 600), 600, 30},
    {"ljet4_600_no_top_offset", ghostscript("ljet4", 600), 600, 0, true},
    {"ljet4pjl_300", ghostscript("ljet4pjl", 300), 300, 15, false, true},
    {"rastertohp_300", cups(300), 300, 0},
    {"rastertohp_600", cups(600), 600, 0},
};

void PrintTo(const writer& c, std::ostream* os) { *os << c.name; }

dvtest::extent_box ink_of(const dvtest::bitmap& b) {
    dvtest::extent_box e;
    for (int y = 0; y < b.height; ++y)
        for (int x = 0; x < b.width; ++x)
            if (b.at(x, y)) e.add(x, y);
    return e;
}

class DotviewWriters : public testing::TestWithParam<writer> {};

TEST_P(DotviewWriters, DotsLandWhereGhostscriptPutsThem) {
    const writer& c = GetParam();
    if (!have("gs")) GTEST_SKIP() << "gs (ghostscript) is not installed";
    if (c.command.find("ppdc") != std::string::npos && (!have("ppdc") || !have(rastertohp)))
        GTEST_SKIP() << "ppdc (cups-ppdc) or rastertohp (cups) is not installed";
    dvtest::scratch dir;
    dvtest::write_bytes(dir / "page.ps", postscript);
    dvtest::outcome written = dvtest::run(dir, c.command);
    ASSERT_EQ(written.status, 0) << written.err;
    dvtest::outcome rendered = dvtest::run(dir, ghostscript("pbmraw", c.dpi, "ref.pbm"));
    ASSERT_EQ(rendered.status, 0) << rendered.err;

    std::string pcl = dvtest::read_text(dir / "job.pcl");
    EXPECT_EQ(pcl.starts_with("\x1b%-12345X@PJL"), c.pjl);
    if (c.drop_top_offset) {
        const std::string offset = "\x1b&l-180u36Z";
        const std::size_t at = pcl.find(offset);
        ASSERT_NE(at, std::string::npos);
        pcl.replace(at, offset.size(), "\x1b&l-180u0Z");
        dvtest::write_bytes(dir / "job.pcl", pcl);
    }

    dvtest::outcome viewed = dvtest::run(dir, dvtest::quote(DOTVIEW_BIN) + " job.pcl page.png");
    EXPECT_EQ(viewed.err, "");
    EXPECT_EQ(viewed.status, 0);
    EXPECT_TRUE(viewed.out.starts_with(std::to_string(c.dpi) + " dpi, origin ")) << viewed.out;
    EXPECT_TRUE(viewed.out.find(" fits letter") != std::string::npos) << viewed.out;

    const dvtest::bitmap ref = dvtest::read_pbm(dir / "ref.pbm");
    dvtest::bitmap want(ref.width, ref.height);
    want.paste(ref, 0, c.down);
    EXPECT_EQ(dvtest::near_difference(want, dvtest::read_png(dir / "page.png"), 1), "");

    // The geometry line agrees, each edge of the ink within one dot.
    dvtest::outcome info = dvtest::run(dir, dvtest::quote(DOTVIEW_BIN) + " --info job.pcl");
    EXPECT_EQ(info.err, "");
    EXPECT_EQ(info.status, 0);
    const dvtest::extent_box e = ink_of(want);
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    const std::string head = "page=1 paper=letter orientation=portrait dpi=" + std::to_string(c.dpi) +
                             " size=" + std::to_string(ref.width) + "x" + std::to_string(ref.height) + " ";
    ASSERT_TRUE(info.out.starts_with(head)) << info.out;
    const std::size_t ink = info.out.find(" ink=");
    ASSERT_NE(ink, std::string::npos) << info.out;
    ASSERT_EQ(std::sscanf(info.out.c_str() + ink, " ink=%d,%d,%d,%d", &x0, &y0, &x1, &y1), 4) << info.out;
    EXPECT_NEAR(x0, e.x0, 1);
    EXPECT_NEAR(y0, e.y0, 1);
    EXPECT_NEAR(x1, e.x1, 1);
    EXPECT_NEAR(y1, e.y1, 1);
    EXPECT_TRUE(info.out.ends_with(" off_sheet=0 copies=1 duplex=none\n")) << info.out;
}

INSTANTIATE_TEST_SUITE_P(OtherWriters, DotviewWriters, testing::ValuesIn(writers),
                         [](const auto& tc) { return std::string(tc.param.name); });

}  // namespace
