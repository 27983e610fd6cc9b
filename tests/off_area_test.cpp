// A laid-out box moved wholly off the printable area, end to end: the page
// is a sheet with an empty raster at the area's top-left corner, whatever
// the move, so the cursor never wraps round its 16 bits onto the page.
#include <gtest/gtest.h>

#include "console.h"
#include "pcl_reader.h"
#include "pcx_writer.h"
#include "run.h"

namespace {

struct off_case {
    std::string name;
    std::vector<std::string> switches;
    int cursor_x, cursor_y;  // the area's corner, in PCL units from the logical page
    int orientation;
    int res = 100;
};

// Letter's area starts a quarter inch from the sheet's left edge (the
// logical page's own inset: x 0) and 0.2 inch down (y 60); turned, 0.2 inch
// from the left of the page (its inset there, 60: x 0) and a quarter inch
// down (y 75). At 600 dpi the unit is 1/600 inch.
std::vector<off_case> cases() {
    return {
        {"right_and_below", {"-x109", "-y109"}, 0, 60, 0},
        {"left_and_above", {"-x-109", "-y-109"}, 0, 60, 0},
        {"right_only", {"-x109"}, 0, 60, 0},
        {"below_at_600_dpi", {"-y109", "-r600"}, 0, 120, 0, 600},
        {"right_turned", {"-x109", "-olandscape"}, 0, 75, 1},
    };
}

class OffArea : public testing::TestWithParam<off_case> {};

TEST_P(OffArea, EmptyRasterAtTheAreasCorner) {
    const off_case& c = GetParam();
    testrun::scratch dir;
    testpcx::image im = testpcx::mono(8, 4);
    im.data.assign(im.data.size(), 0xA5);
    testpcx::write_file(dir.path("pic.pcx"), testpcx::encode(im));
    std::vector<std::string> args{"pic.pcx", "out.prn", "-pletter"};
    args.insert(args.end(), c.switches.begin(), c.switches.end());

    const auto r = testrun::dotjob(args, dir.dir);
    EXPECT_EQ(r.out, testcon::printed(8, 4, 2, "monochrome"));
    EXPECT_EQ(r.status, 0);
    const std::string page = testpcl::esc("&l" + std::to_string(c.orientation) + "O") + testpcl::esc("&l0E") +
                             (c.res == 600 ? testpcl::esc("&u600D") : "") + testpcl::esc("*r0F") +
                             testpcl::start(c.cursor_x, c.cursor_y, c.res) + testpcl::end_raster;
    EXPECT_EQ(testrun::slurp(dir.path("out.prn")), testpcl::esc("E") + testpcl::esc("&l2A") + page + testpcl::esc("E"));
}

INSTANTIATE_TEST_SUITE_P(Moves, OffArea, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<off_case>& p) { return p.param.name; });

}  // namespace
