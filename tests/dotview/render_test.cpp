// How dotview reads good jobs: placement, the command forms, compression
// modes, paper sizes and the summary line. On letter paper in portrait the
// cursor's 0,0 lies 1/4 in from the sheet's left edge (the logical page)
// and 1/2 in from its top (the top margin); at 75 dpi that is 18.75,37.5
// dots, so a raster there starts at dot 18,37.
#include <gtest/gtest.h>

#include "dotview_test.h"

namespace {

using namespace std::string_literals;
using dvtest::job;

struct render {
    const char* name;
    std::string job;
    int dpi;
    // May be negative, or lie so near an edge that part of the drawing falls outside the page.
    long long x, y;                 // where the drawing's top-left dot lands
    // Rows may differ in length: the test fills the short ones with white, so "" is a blank row.
    std::vector<std::string> dots;  // '#' black
    // Without its final \n, which the test adds. The size it gives counts whole bytes of row data,
    // so a drawing of "##" is still 8 dots wide.
    std::string summary;
};

// Positions are rounded down: 300 units across at 75 dpi are 75 dots, plus 18.75 for the margin
// make 93.75, so dot 93. In the delta case \x01\xF0 replaces the second byte of FF 0F and gives FF
// F0; the empty row repeats that, and the skip leaves a blank row and clears the row kept for
// editing. \x00\x80 then sets the first byte. In \x1F\x01\xAA the offset 31 is extended by 1 to
// byte 32, so AA lands at dot 256 and the row grows to 264 dots.
const render cases[] = {
    {"combined_cursor_300dpi",
     job("~*t300R~*p600x300Y~*r1A~*b1W\xC0~*rB"s),
     300,
     675,
     450,
     {"##"},
     "300 dpi, origin 675,450 dots (2.25,1.50 in), 8x1 dots (0.03x0.00 in), fits letter"},
    {"cursor_units_scale_to_75dpi",
     job("~*p300x600Y~*r1A~*b1W\x81~*rB"s),
     75,
     93,
     187,
     {"#......#"},
     "75 dpi, origin 93,187 dots (1.24,2.49 in), 8x1 dots (0.11x0.01 in), fits letter"},
    {"separate_and_relative_moves",
     job("~*t150R~*p300X~*p150Y~*p+300X~*p-50Y~*r1A~*b1W\x80~*rB"s),
     150,
     337,
     125,
     {"#"},
     "150 dpi, origin 337,125 dots (2.25,0.83 in), 8x1 dots (0.05x0.01 in), fits letter"},
    // Units of measure set the cursor's unit; decipoints take fractions.
    {"units_of_measure_600",
     job("~&u600D~*t600R~*p600x1200Y~*r1A~*b1W\x80~*rB"s),
     600,
     750,
     1500,
     {"#"},
     "600 dpi, origin 750,1500 dots (1.25,2.50 in), 8x1 dots (0.01x0.00 in), fits letter"},
    {"decipoints_with_fractions",
     job("~*t300R~&a720.5H~&a-36V~*r1A~*b1W\x80~*rB"s),
     300,
     375,
     135,
     {"#"},
     "300 dpi, origin 375,135 dots (1.25,0.45 in), 8x1 dots (0.03x0.00 in), fits letter"},
    // The top margin counts lines of the vertical motion index: 6/48 in
    // by ESC&l6C, 1/8 in by eight lines an inch.
    {"top_margin_from_the_line_spacing",
     job("~&l6C~&l5E~*t300R~*r1A~*b1W\x80~*rB"s),
     300,
     75,
     187,
     {"#"},
     "300 dpi, origin 75,187 dots (0.25,0.62 in), 8x1 dots (0.03x0.00 in), fits letter"},
    {"top_margin_from_lines_per_inch",
     job("~&l8D~&l2E~*t300R~*r1A~*b1W\x80~*rB"s),
     300,
     75,
     75,
     {"#"},
     "300 dpi, origin 75,75 dots (0.25,0.25 in), 8x1 dots (0.03x0.00 in), fits letter"},
    // Offset registration moves the logical page on the sheet, in decipoints.
    {"offset_registration",
     job("~&l-180u36Z~&l0E~*t300R~*r1A~*b1W\x80~*rB"s),
     300,
     0,
     15,
     {"#"},
     "300 dpi, origin 0,15 dots (0.00,0.05 in), 8x1 dots (0.03x0.00 in), fits letter"},
    {"start_at_left_margin",
     job("~*p300x3Y~*r0A~*b1W\x80~*rB"s),
     75,
     18,
     38,
     {"#"},
     "75 dpi, origin 18,38 dots (0.24,0.51 in), 8x1 dots (0.11x0.01 in), fits letter"},
    {"reset_restores_75dpi_and_home",
     job("~*t300R~*p300x300Y~E~*r1A~*b1W\x80~*rB"s),
     75,
     18,
     37,
     {"#"},
     "75 dpi, origin 18,37 dots (0.24,0.49 in), 8x1 dots (0.11x0.01 in), fits letter"},
    {"cursor_moves_down_past_a_raster",
     job("~*r1A~*b1W\x80~*b0W~*rB~*r1A~*b1W\x40~*rB"s),
     75,
     18,
     37,
     {"#.", "..", ".#"},
     "75 dpi, origin 18,37 dots (0.24,0.49 in), 8x3 dots (0.11x0.04 in), fits letter"},
    {"two_rasters_share_one_box",
     job("~*t300R~*r1A~*b1W\x80~*rB~*p16x2Y~*r1A~*b1W\x80~*rB"s),
     300,
     75,
     150,
     {"#", "", "................#"},
     "300 dpi, origin 75,150 dots (0.25,0.50 in), 24x3 dots (0.08x0.01 in), fits letter"},
    {"mode1_run_length_pairs",
     job("~*b1M~*r1A~*b4W\x01\xF0\x00\x0F~*rB"s),
     75,
     18,
     37,
     {"####....####........####"},
     "75 dpi, origin 18,37 dots (0.24,0.49 in), 24x1 dots (0.32x0.01 in), fits letter, rows in mode 1"},
    {"mode2_literal_repeat_and_noop",
     job("~*r1A~*b2m6W\x01\xAA\x55\x80\xFE\x0F~*rB"s),
     75,
     18,
     37,
     {"#.#.#.#..#.#.#.#....####....####....####"},
     "75 dpi, origin 18,37 dots (0.24,0.49 in), 40x1 dots (0.53x0.01 in), fits letter, rows in mode 2"},
    // Delta rows edit the row before; an empty one repeats it and a skip clears it.
    {"mode3_delta_rows",
     job("~*r1A~*b2W\xFF\x0F~*b3m2W\x01\xF0~*b0W~*b1Y~*b2W\x00\x80~*b3W\x1F\x01\xAA~*rB"s),
     75,
     18,
     37,
     {"########....####", "############....", "############....", "", "#", "#" + std::string(255, '.') + "#.#.#.#."},
     "75 dpi, origin 18,37 dots (0.24,0.49 in), 264x6 dots (3.52x0.08 in), fits letter, rows in modes 0 and 3"},
    // The summary names each mode rows came in once, in order.
    {"every_mode_named_once",
     job("~*r1A~*b1W\x80~*b1m2W\x00\x40~*b2m2W\x00\x20~*b3m2W\x00\x10~*b0m1W\x08~*b2m2W\x00\x04~*b0M~*rB"s),
     75,
     18,
     37,
     {"#.......", ".#......", "..#.....", "...#....", "....#...", ".....#.."},
     "75 dpi, origin 18,37 dots (0.24,0.49 in), 8x6 dots (0.11x0.08 in), fits letter, rows in modes 0, 1, 2 and 3"},
    {"pbmtolj_preamble_and_rbC",
     job("~E~&l0E~*r0F~*t75R~*r1A~*b0M~*b1W\x80~*rbC~E"s),
     75,
     18,
     0,
     {"#"},
     "75 dpi, origin 18,0 dots (0.24,0.00 in), 8x1 dots (0.11x0.01 in), fits letter"},
    // PJL, as drivers wrap their jobs: a universal exit, @PJL lines, the PCL, another exit.
    {"pjl_wrapped",
     job("~%-12345X@PJL JOB NAME = \"page\"\r\n@PJL SET RESOLUTION = 300\n@PJL ENTER LANGUAGE = PCL\r\n"
         "~E~*t300R~*r1A~*b1W\x80~*rB\f~E~%-12345X@PJL EOJ\r\n~%-12345X"s),
     300,
     75,
     150,
     {"#"},
     "300 dpi, origin 75,150 dots (0.25,0.50 in), 8x1 dots (0.03x0.00 in), fits letter"},
    {"clipped_past_left_edge",
     job("~*t300R~*p-300x0Y~*r1A~*b1W\xFF~*rB"s),
     300,
     -225,
     150,
     {"########"},
     "300 dpi, origin -225,150 dots (-0.75,0.50 in), 8x1 dots (0.03x0.00 in), "
     "runs 0.75 in past the left edge of letter, 8 dots clipped"},
    {"clipped_past_right_and_bottom",
     job("~*t100R~*p2451x3147Y~*r1A~*b2W\xFF\xFF~*b2W\xFF\xFF~*rB"s),
     100,
     842,
     1099,
     {"################", "################"},
     "100 dpi, origin 842,1099 dots (8.42,10.99 in), 16x2 dots (0.16x0.02 in), "
     "runs 0.08 in past the right edge and 0.01 in past the bottom edge of letter, 24 dots clipped"},
};

// Lets a failure show the case by its name in place of the bytes of the struct.
void PrintTo(const render& c, std::ostream* os) { *os << c.name; }

class DotviewRender : public testing::TestWithParam<render> {};

TEST_P(DotviewRender, DrawsTheDotsAndSummarises) {
    const render& c = GetParam();
    dvtest::viewed v = dvtest::view(c.job);
    // A good job must draw no remark at all, so even a skipped command would fail here.
    EXPECT_EQ(v.run.err, "");
    EXPECT_EQ(v.run.status, 0);
    EXPECT_EQ(v.run.out, c.summary + "\n");

    // A copy, since the parameter is const and its rows are about to be padded.
    std::vector<std::string> rows = c.dots;
    std::size_t width = 0;
    // The longest row has to be known before any row is filled, hence two passes. For {"#.", "..",
    // ".#"} nothing changes; for {"#", "", "................#"} the first two grow to 17 dots.
    for (auto& r : rows) width = std::max(width, r.size());
    for (auto& r : rows) r.resize(width, '.');
    // The expected page starts as blank letter paper at the case's resolution, so a job that picks
    // another paper does not belong in this table.
    dvtest::bitmap want = dvtest::letter(c.dpi);
    // The position goes in unclipped: at x = -225 a drawing 8 dots wide misses the page, and a
    // blank one is expected.
    want.paste(dvtest::from_text(rows), c.x, c.y);
    // Compares the page as a whole, so a stray dot far from the drawing fails the case as surely
    // as a missing one. An empty text means no difference.
    EXPECT_EQ(dvtest::difference(want, v.png), "");
}

// Each name ends up in a test's full name, as in
// GoodJobs/DotviewRender.DrawsTheDotsAndSummarises/offset_registration, which can be used to run
// one case alone.
INSTANTIATE_TEST_SUITE_P(GoodJobs, DotviewRender, testing::ValuesIn(cases),
                         [](const auto& tc) { return std::string(tc.param.name); });

struct paper_case {
    // Added to the command line as written; empty leaves the paper at letter.
    const char* option;
    int dpi, width, height;
    // The paper as the summary names it, which is the same whichever form of the option chose it.
    const char* name;
};

// Paper sizes are rounded to the nearest dot, unlike positions, which are rounded down. Letter at
// 75 dpi is 637.5 dots wide and becomes 638; a4 at 300 dpi is 2480.3 by 3507.9 and becomes 2480 by
// 3508. Both spellings of the option, with a space and with =, are covered.
TEST(DotviewPaper, SizeFollowsThePageOptionAndResolution) {
    const paper_case papers[] = {
        {"", 75, 638, 825, "letter"},
        {"--page letter", 600, 5100, 6600, "letter"},
        {"--page a4", 300, 2480, 3508, "a4"},
        {"--page=a4", 75, 620, 877, "a4"},
        {"--page legal", 100, 850, 1400, "legal"},
        {"--page ledger", 300, 3300, 5100, "ledger"},
        {"--page com10", 100, 413, 950, "com10"},
        {"--page=a3", 600, 7016, 9921, "a3"},
    };
    for (const paper_case& c : papers) {
        SCOPED_TRACE(std::string(c.option) + " at " + std::to_string(c.dpi));
        // The job holds a resolution and nothing else. It still yields one page, which takes its
        // size from the option and its dots per inch from the job.
        dvtest::viewed v = dvtest::view(job("~*t" + std::to_string(c.dpi) + "R"), c.option);
        EXPECT_EQ(v.run.status, 0);
        EXPECT_EQ(v.png.width, c.width);
        EXPECT_EQ(v.png.height, c.height);
        // With nothing drawn the origin is given as 0,0 and the size as 0x0, not as the home
        // position of the cursor.
        EXPECT_EQ(v.run.out, std::to_string(c.dpi) +
                                 " dpi, origin 0,0 dots (0.00,0.00 in), 0x0 dots (0.00x0.00 in), fits " + c.name +
                                 "\n");
    }
}

TEST(DotviewInput, JobMayComeFromStandardInput) {
    dvtest::scratch dir;
    dvtest::write_bytes(dir / "job.pcl", job("~*r1A~*b1W\x80~*rB"s));
    // A pipe cannot be rewound or measured in advance, so this also shows that the job is read
    // straight through. The shell reports the status of the last command in the pipe, which is
    // dotview's.
    dvtest::outcome r = dvtest::run(dir, "cat job.pcl | " + dvtest::quote(DOTVIEW_BIN) + " - page.png");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "75 dpi, origin 18,37 dots (0.24,0.49 in), 8x1 dots (0.11x0.01 in), fits letter\n");
    // \x80 sets only the leftmost dot of its byte, so the black dot is at the raster's origin.
    EXPECT_TRUE(dvtest::read_png(dir / "page.png").at(18, 37));
}

}  // namespace
