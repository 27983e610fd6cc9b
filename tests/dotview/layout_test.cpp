// The laid-out job: paper, orientation, raster presentation, source size
// and page ends. Each page is drawn as the reader holds it, page n of a
// job to page-n.png, and each summary line numbered when there are several.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dotview_test.h"

namespace {

using namespace std::string_literals;
using dvtest::job;

struct drawn_page {
    int dpi, width, height;         // the PNG, as the reader holds the page
    long long x, y;                 // where the drawing's top-left dot lands
    std::vector<std::string> dots;  // '#' black
};

struct layout_case {
    const char* name;
    std::string job;
    std::vector<drawn_page> pages;
    std::string out;  // the summary lines
};

// Two rows of a small raster, to tell its turn: "##" then "#".
const std::string two_rows = "~*r1A~*b1W\xC0~*b1W\x80~*rB";

const layout_case cases[] = {
    // ISO papers sit their logical page 71 dots in at 300 dpi, US ones 75.
    {"a4_from_the_job",
     job("~&l26A~*t300R" + two_rows),
     {{300, 2480, 3508, 71, 150, {"##", "#."}}},
     "300 dpi, origin 71,150 dots (0.24,0.50 in), 8x2 dots (0.03x0.01 in), fits a4\n"},
    {"ledger_and_executive",
     job("~&l6A~&l1A~*t100R" + two_rows),
     {{100, 725, 1050, 25, 50, {"##", "#."}}},
     "100 dpi, origin 25,50 dots (0.25,0.50 in), 8x2 dots (0.08x0.02 in), fits executive\n"},
    // Landscape: the page is wide, its logical page 60 dots in at 300 dpi.
    {"landscape_raster_with_the_page",
     job("~&l1O~*r0F~*t300R" + two_rows),
     {{300, 3300, 2550, 60, 150, {"##", "#."}}},
     "300 dpi, origin 60,150 dots (0.20,0.50 in), 8x2 dots (0.03x0.01 in), fits letter landscape\n"},
    // Presentation 3 (the default) lays rows across the sheet's short edge:
    // on a landscape page they run down, each row left of the one before.
    {"landscape_raster_along_the_sheet",
     job("~&l1O~*t300R" + two_rows),
     {{300, 3300, 2550, 58, 150, {"##", ".#"}}},
     "300 dpi, origin 58,150 dots (0.19,0.50 in), 2x8 dots (0.01x0.03 in), fits letter landscape\n"},
    {"reverse_portrait_along_the_sheet",
     job("~&l2O~*t300R" + two_rows),
     {{300, 2550, 3300, 73, 148, {".#", "##"}}},
     "300 dpi, origin 67,148 dots (0.22,0.49 in), 8x2 dots (0.03x0.01 in), fits letter reverse-portrait\n"},
    {"reverse_landscape_along_the_sheet",
     job("~&l3O~*t300R" + two_rows),
     {{300, 3300, 2550, 60, 148, {"#.", "##"}}},
     "300 dpi, origin 60,142 dots (0.20,0.47 in), 2x8 dots (0.01x0.03 in), fits letter reverse-landscape\n"},
    // Source width and height clip what the rows hold.
    {"source_width_and_height_clip",
     job("~*t300R~*r12S~*r2T~*r1A~*b2W\xFF\xFF~*b2W\xFF\xFF~*b2W\xFF\xFF~*rB"s),
     {{300, 2550, 3300, 75, 150, {"############", "############"}}},
     "300 dpi, origin 75,150 dots (0.25,0.50 in), 12x2 dots (0.04x0.01 in), fits letter\n"},
    // A form feed ends a page, blank or not; a reset, a new paper or a
    // new orientation end only a marked one. Copies and duplex are named
    // and, like the resolution, hold until a reset.
    {"pages_end_at_form_feed_reset_and_paper",
     job("~E~*t300R" + two_rows + "\f~E~&l2X~&l1S~&l26A~*t150R" + two_rows + "~&l3A~*r1A~*b1W\x80~*rB\f\f~E"s),
     {{300, 2550, 3300, 75, 150, {"##", "#."}},
      {150, 1240, 1754, 35, 75, {"##", "#."}},
      {150, 1275, 2100, 37, 75, {"#"}},
      {150, 1275, 2100, 0, 0, {}}},
     "page 1: 300 dpi, origin 75,150 dots (0.25,0.50 in), 8x2 dots (0.03x0.01 in), fits letter\n"
     "page 2: 150 dpi, origin 35,75 dots (0.23,0.50 in), 8x2 dots (0.05x0.01 in), fits a4, 2 copies, duplex long "
     "edge\n"
     "page 3: 150 dpi, origin 37,75 dots (0.25,0.50 in), 8x1 dots (0.05x0.01 in), fits legal, 2 copies, duplex long "
     "edge\n"
     "page 4: 150 dpi, origin 0,0 dots (0.00,0.00 in), 0x0 dots (0.00x0.00 in), fits legal, 2 copies, duplex long "
     "edge\n"},
    // Choosing the side of a sheet ends a marked page, as dotjob does
    // between collated two-sided copies.
    {"pages_end_at_page_side",
     job("~E~*t300R" + two_rows + "~&a1G~*t300R" + two_rows + "~E"s),
     {{300, 2550, 3300, 75, 150, {"##", "#."}}, {300, 2550, 3300, 75, 150, {"##", "#."}}},
     "page 1: 300 dpi, origin 75,150 dots (0.25,0.50 in), 8x2 dots (0.03x0.01 in), fits letter\n"
     "page 2: 300 dpi, origin 75,150 dots (0.25,0.50 in), 8x2 dots (0.03x0.01 in), fits letter\n"},
};

void PrintTo(const layout_case& c, std::ostream* os) { *os << c.name; }

std::string png_name(std::size_t i) { return i == 0 ? "page.png" : "page-" + std::to_string(i + 1) + ".png"; }

class DotviewLayout : public testing::TestWithParam<layout_case> {};

TEST_P(DotviewLayout, EachPageAsTheReaderHoldsIt) {
    const layout_case& c = GetParam();
    dvtest::scratch dir;
    dvtest::write_bytes(dir / "job.pcl", c.job);
    dvtest::outcome r = dvtest::run(dir, dvtest::quote(DOTVIEW_BIN) + " job.pcl page.png");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, c.out);
    for (std::size_t i = 0; i < c.pages.size(); ++i) {
        SCOPED_TRACE(png_name(i));
        const drawn_page& p = c.pages[i];
        std::vector<std::string> rows = p.dots;
        std::size_t width = 0;
        for (auto& row : rows) width = std::max(width, row.size());
        for (auto& row : rows) row.resize(width, '.');
        dvtest::bitmap want(p.width, p.height);
        want.paste(dvtest::from_text(rows), p.x, p.y);
        ASSERT_TRUE(dvtest::fs::exists(dir / png_name(i)));
        EXPECT_EQ(dvtest::difference(want, dvtest::read_png(dir / png_name(i))), "");
    }
    EXPECT_FALSE(dvtest::fs::exists(dir / png_name(c.pages.size())));
}

INSTANTIATE_TEST_SUITE_P(Pages, DotviewLayout, testing::ValuesIn(cases),
                         [](const auto& tc) { return std::string(tc.param.name); });

}  // namespace
