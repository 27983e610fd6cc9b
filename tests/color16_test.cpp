// Four-plane images end to end: colour indices from the plane bits, each
// printed through its dither pattern on the pattern row of its image row.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console.h"
#include "dither_model.h"
#include "pcl_reader.h"
#include "pcx_writer.h"
#include "print_job.h"

namespace {

using testpcx::bytes;
using indices = std::vector<int>;

testpcx::image four_planes(int width, int bpl, int rows) { return testpcx::typed(4, 1, width, rows, bpl); }

indices inverted(indices v) {
    for (int& c : v) c = 15 - c;
    return v;
}

using testjob::switches;

struct plane_case {
    const char* name;
    int width, bpl;
    bytes planes;  // one row: plane 0 line first
    indices expected;
};

void PrintTo(const plane_case& c, std::ostream* os) { *os << c.name; }

// Ten rows of the same plane bytes: every pattern row is seen, and rows 8
// and 9 come back to pattern rows 0 and 1.
class PlaneIndices : public ::testing::TestWithParam<std::tuple<plane_case, bool>> {};

TEST_P(PlaneIndices, PrintEachPixelsPattern) {
    const auto& [c, invert] = GetParam();
    ASSERT_EQ(testdither::plane_indices(c.planes.data(), c.bpl, c.width), c.expected);
    const int rows = 10;
    testpcx::image im = four_planes(c.width, c.bpl, rows);
    for (int r = 0; r < rows; ++r) im.data.insert(im.data.end(), c.planes.begin(), c.planes.end());

    auto p = testjob::print(testpcx::encode(im), switches(invert));
    EXPECT_EQ(p.run.status, 0);
    EXPECT_EQ(p.run.out, testcon::printed(c.width, rows, c.bpl, "16 color"));
    auto want = testdither::rows(std::vector<indices>(rows, invert ? inverted(c.expected) : c.expected));
    EXPECT_EQ(p.job.rows, want);
    EXPECT_EQ(p.prn, testjob::expected_prn(want));
}

const plane_case plane_cases[] = {
    {"Plane0Only", 8, 1, {0xFF, 0x00, 0x00, 0x00}, indices(8, 8)},
    {"Plane3Only", 8, 1, {0x00, 0x00, 0x00, 0xFF}, indices(8, 1)},
    {"AllFourPlanes", 8, 1, {0xFF, 0xFF, 0xFF, 0xFF}, indices(8, 15)},
    {"NoPlane", 8, 1, {0x00, 0x00, 0x00, 0x00}, indices(8, 0)},
    {"HalvesOf9And13", 8, 1, {0xFF, 0x0F, 0x00, 0xFF}, {9, 9, 9, 9, 13, 13, 13, 13}},
    {"EveryIndex",
     16,
     2,
     {0x00, 0xFF, 0x0F, 0x0F, 0x33, 0x33, 0x55, 0x55},
     {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
    {"Width12InA2ByteLine",
     12,
     2,
     {0x00, 0xFF, 0x0F, 0x0F, 0x33, 0x33, 0x55, 0x55},
     {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
};

INSTANTIATE_TEST_SUITE_P(Cases, PlaneIndices, ::testing::Combine(::testing::ValuesIn(plane_cases), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<plane_case, bool>>& i) {
                             return std::string(std::get<0>(i.param).name) + (std::get<1>(i.param) ? "Inverted" : "");
                         });

// Written out rather than taken from the model: row r must use pattern row
// r AND 7, so index 3 reads AA 41 AA 14 down the page and starts again.
TEST(Color16, PatternRowFollowsImageRow) {
    testpcx::image im = four_planes(8, 1, 10);
    for (int r = 0; r < 10; ++r) im.data.insert(im.data.end(), {0x00, 0x00, 0xFF, 0xFF});
    auto p = testjob::print(testpcx::encode(im));
    const std::vector<bytes> want{{0xAA}, {0x41}, {0xAA}, {0x14}, {0xAA}, {0x41}, {0xAA}, {0x14}, {0xAA}, {0x41}};
    EXPECT_EQ(p.job.rows, want);
    EXPECT_EQ(p.prn, testjob::expected_prn(want));
}

TEST(Color16, RunsCrossPlaneLinesAndRows) {
    // Decoded: FF FF FF | 00 ‖ 00 00 | 0F 0F, then a whole row of 0F past the
    // last one. The first run spans three plane lines, the second runs from
    // row 0's last plane into row 1, and the third ends the image with a row
    // that is never sent.
    auto p = testjob::print(testpcx::raw(four_planes(8, 1, 2), {0xC3, 0xFF, 0xC3, 0x00, 0xC6, 0x0F}));
    auto want = testdither::rows({indices(8, 14), {0, 0, 0, 0, 3, 3, 3, 3}});
    EXPECT_EQ(p.job.rows, want);
    EXPECT_EQ(p.prn, testjob::expected_prn(want));
}

// The data stops after row 1's third plane line: its plane 3 and all of
// rows 2 and 3 read as 0xFF before any inversion.
TEST(Color16, FileThatEndsEarly) {
    const bytes encoded{0x00, 0x00, 0xC1, 0xFF, 0x00, 0x00, 0x00, 0x00};
    for (bool invert : {false, true}) {
        SCOPED_TRACE(invert ? "-i" : "as stored");
        auto p = testjob::print(testpcx::raw(four_planes(8, 1, 4), encoded), switches(invert));
        const std::vector<indices> stored{indices(8, 2), indices(8, 1), indices(8, 15), indices(8, 15)};
        const std::vector<indices> flipped{indices(8, 13), indices(8, 14), indices(8, 0), indices(8, 0)};
        auto want = testdither::rows(invert ? flipped : stored);
        EXPECT_EQ(p.run.status, 0);
        EXPECT_EQ(p.job.rows, want);
        EXPECT_EQ(p.prn, testjob::expected_prn(want));
    }
}

}  // namespace
