// dotjob-app's own parts in process, with no server: a job's options as the
// print entry's settings, the raster pages as PCL rows, and the typing of a
// document by its first bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "pcl/paper.h"
#include "pcl/pcl.h"
#include "pcl_reader.h"
#include "printer-app/app.h"
#include "printer-app/raster_writer.h"
#include "printer-app/settings.h"

namespace {

// Options as papplJobCreatePrintOptions fills them for a job on Letter in
// the automatic tray, with the framework's margins.
pappl_pr_options_t letter_options(int dpi) {
    // Zeroing the struct leaves num_vendor at 0 and vendor null, the empty list that cupsAddOption
    // starts from when a test adds vendor options.
    pappl_pr_options_t o{};
    std::strcpy(o.media.size_name, "na_letter_8.5x11in");
    std::strcpy(o.media.source, "auto");
    // Sizes are in hundredths of a millimetre, 2540 to the inch: 8.5 inches make 21590 and 11
    // inches make 27940.
    o.media.size_width = 21590;
    o.media.size_length = 27940;
    o.media.left_margin = o.media.right_margin = dotapp::margin_left_right;
    o.media.top_margin = o.media.bottom_margin = dotapp::margin_top_bottom;
    o.printer_resolution[0] = o.printer_resolution[1] = dpi;
    o.print_scaling = PAPPL_SCALING_AUTO;
    o.orientation_requested = IPP_ORIENT_NONE;
    o.sides = PAPPL_SIDES_ONE_SIDED;
    o.copies = 1;
    return o;
}

// One row of the table: the fields down to vendor are written into the job's options, those from
// paper on are compared with the settings that come back.
struct options_case {
    const char* name;
    const char* model;
    const char* media;
    const char* source;
    int dpi;
    pappl_scaling_t scaling;
    ipp_orient_t orientation;
    pappl_sides_t sides;
    int copies;
    std::vector<std::pair<const char*, const char*>> vendor;
    // What the settings must hold.
    const char* paper;
    // The number depends on the model as well as on the source: "envelope" gives 6 on
    // generic_pcl5e but 3 on pcl4_laser.
    int tray;
    // 0 is one-sided, 1 binds on the long edge and 2 on the short edge.
    int duplex;
    print_scaling want_scaling;
    print_turn turn;
    print_anchor position;
    bool tone, invert;
    int compression;
};

class JobSettings : public ::testing::TestWithParam<options_case> {};

// Starts from the Letter options, overwrites what the case names, and converts once. Resolution,
// copies and the printable area are checked against the inputs or the paper found, so the table
// needs no columns for them.
TEST_P(JobSettings, HoldTheJobsOptions) {
    const options_case& c = GetParam();
    pappl_pr_options_t o = letter_options(c.dpi);
    // Only the name changes; size_width and size_length stay Letter's. A case on other paper
    // therefore expects the paper to be found by its name, not by its dimensions.
    std::strcpy(o.media.size_name, c.media);
    std::strcpy(o.media.source, c.source);
    o.print_scaling = c.scaling;
    o.orientation_requested = c.orientation;
    o.sides = c.sides;
    o.copies = c.copies;
    // cupsAddOption returns the new count and may move the array, so both the count and the
    // pointer have to be stored back on each round.
    for (const auto& [name, value] : c.vendor) o.num_vendor = cupsAddOption(name, value, o.num_vendor, &o.vendor);
    // The result of find_model is dereferenced at once, so a case may name only a model that it
    // finds.
    const print_settings s = dotapp::job_settings(o, *dotapp::find_model(c.model), true);
    // Freed before the checks, because a failing ASSERT returns from the test at once and would
    // skip a later call. The settings are read after this point, so they must not point into the
    // vendor list.
    cupsFreeOptions(o.num_vendor, o.vendor);
    EXPECT_EQ(s.resolution, c.dpi);
    // An ASSERT, since the lines below read the paper's name and size through this pointer.
    ASSERT_NE(s.layout.paper, nullptr);
    EXPECT_STREQ(s.layout.paper->name, c.paper);
    EXPECT_EQ(s.layout.source, c.tray);
    EXPECT_EQ(s.layout.duplex, c.duplex);
    EXPECT_EQ(s.layout.scaling, c.want_scaling);
    EXPECT_EQ(s.layout.turn, c.turn);
    EXPECT_EQ(s.layout.position, c.position);
    EXPECT_EQ(s.tone, c.tone);
    EXPECT_EQ(s.invert, c.invert);
    EXPECT_EQ(s.compression, c.compression);
    EXPECT_EQ(s.copies, c.copies);
    EXPECT_TRUE(s.page);
    EXPECT_TRUE(s.layout.collate);
    // The framework's margins are pcl/paper.h's printable area, to the point.
    EXPECT_DOUBLE_EQ(s.layout.area_llx, 18);
    // 0.2 inch at 72 points to the inch is 14.4; the 18 at the sides is a quarter inch.
    EXPECT_DOUBLE_EQ(s.layout.area_lly, 14.4);
    // The upper corner is measured from the paper that was found: Letter is 8.5 × 72 = 612 points
    // wide, so its area ends at 594.
    EXPECT_DOUBLE_EQ(s.layout.area_urx, s.layout.paper->width_pt - 18);
    EXPECT_DOUBLE_EQ(s.layout.area_ury, s.layout.paper->height_pt - 14.4);
}

// The two default cases differ in model and resolution and show that compression depends on the
// model: automatic on generic_pcl5e, mode 2 on pcl4_laser. The later cases vary several options at
// once, so that a value landing in the wrong field shows.
const options_case options_cases[] = {
    {"Pcl5eDefaults",
     "generic_pcl5e",
     "na_letter_8.5x11in",
     "auto",
     600,
     PAPPL_SCALING_AUTO,
     IPP_ORIENT_NONE,
     PAPPL_SIDES_ONE_SIDED,
     1,
     {},
     "Letter",
     0,
     0,
     print_scaling::automatic,
     print_turn::automatic,
     print_anchor::center,
     true,
     false,
     pcl_compress_auto},
    {"Pcl4Defaults",
     "pcl4_laser",
     "na_letter_8.5x11in",
     "auto",
     300,
     PAPPL_SCALING_AUTO,
     IPP_ORIENT_NONE,
     PAPPL_SIDES_ONE_SIDED,
     1,
     {},
     "Letter",
     0,
     0,
     print_scaling::automatic,
     print_turn::automatic,
     print_anchor::center,
     true,
     false,
     2},
    {"A4AlternateTrayLongEdge",
     "generic_pcl5e",
     "iso_a4_210x297mm",
     "alternate",
     300,
     PAPPL_SCALING_FIT,
     IPP_ORIENT_LANDSCAPE,
     PAPPL_SIDES_TWO_SIDED_LONG_EDGE,
     3,
     {{"dotjob-tone", "false"}, {"dotjob-invert", "true"}, {"dotjob-compression", "delta-row"}},
     "A4",
     4,
     1,
     print_scaling::fit,
     print_turn::landscape,
     print_anchor::center,
     false,
     true,
     3},
    {"EnvelopeFeederShortEdge",
     "generic_pcl5e",
     "na_number-10_4.125x9.5in",
     "envelope",
     600,
     PAPPL_SCALING_FILL,
     IPP_ORIENT_REVERSE_LANDSCAPE,
     PAPPL_SIDES_TWO_SIDED_SHORT_EDGE,
     1,
     {{"dotjob-position", "bottom-right"}, {"dotjob-compression", "none"}},
     "Env10",
     6,
     2,
     print_scaling::fill,
     print_turn::reverse_landscape,
     print_anchor::bottom_right,
     true,
     false,
     0},
    // A PCL 4 laser feeds envelopes by hand and prints one side only.
    {"Pcl4ManualEnvelopeOneSided",
     "pcl4_laser",
     "na_monarch_3.875x7.5in",
     "envelope",
     75,
     PAPPL_SCALING_NONE,
     IPP_ORIENT_REVERSE_PORTRAIT,
     PAPPL_SIDES_TWO_SIDED_LONG_EDGE,
     2,
     {{"dotjob-position", "top"}, {"dotjob-compression", "packbits"}},
     "EnvMonarch",
     3,
     0,
     print_scaling::none,
     print_turn::reverse_portrait,
     print_anchor::top,
     true,
     false,
     2},
    {"ManualFeedA5Portrait",
     "pcl4_laser",
     "iso_a5_148x210mm",
     "manual",
     150,
     PAPPL_SCALING_AUTO_FIT,
     IPP_ORIENT_PORTRAIT,
     PAPPL_SIDES_ONE_SIDED,
     1,
     {},
     "A5",
     2,
     0,
     print_scaling::automatic,
     print_turn::portrait,
     print_anchor::center,
     true,
     false,
     2},
};
// The case's name becomes the end of the test's name, so within a table the names must be unique
// and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(App, JobSettings, ::testing::ValuesIn(options_cases),
                         [](const auto& p) { return std::string(p.param.name); });

struct refused_case {
    const char* name;
    const char* model;
    int dpi;
    const char* media;
    // Null when the case adds no vendor option; the value beside it is then not read.
    const char* vendor_name;
    const char* vendor_value;
    const char* message;
};

class RefusedSettings : public ::testing::TestWithParam<refused_case> {};

// Conversion must throw a fatal_error with exactly the expected text. The options are valid Letter
// options except for what the case changes.
TEST_P(RefusedSettings, EndTheJobWithAMessage) {
    const refused_case& c = GetParam();
    pappl_pr_options_t o = letter_options(c.dpi);
    std::strcpy(o.media.size_name, c.media);
    if (c.vendor_name) o.num_vendor = cupsAddOption(c.vendor_name, c.vendor_value, o.num_vendor, &o.vendor);
    try {
        dotapp::job_settings(o, *dotapp::find_model(c.model), false);
        // Reached only when nothing was thrown; without it a case that is wrongly accepted would
        // pass in silence.
        ADD_FAILURE() << "no fatal_error";
    } catch (const fatal_error& e) {
        EXPECT_STREQ(e.msg, c.message);
    }
    // Runs after a refusal too, because the handler above ends the exception. With no vendor
    // option it is given a count of 0 and a null list.
    cupsFreeOptions(o.num_vendor, o.vendor);
}

// The first two cases use resolutions that the message itself lists: 600 is refused on pcl4_laser
// and 150 on generic_pcl5e, though other models or cases take them. The limit is the model's, the
// wording is shared.
const refused_case refused_cases[] = {
    {"Pcl4At600", "pcl4_laser", 600, "na_letter_8.5x11in", nullptr, nullptr,
     "Resolution may only be 75, 100, 150, 300 or 600"},
    {"Pcl5eAt150", "generic_pcl5e", 150, "na_letter_8.5x11in", nullptr, nullptr,
     "Resolution may only be 75, 100, 150, 300 or 600"},
    {"UnknownCompression", "generic_pcl5e", 300, "na_letter_8.5x11in", "dotjob-compression", "lzw",
     "Compression may only be 0, 2 or 3"},
    {"UnknownPosition", "generic_pcl5e", 300, "na_letter_8.5x11in", "dotjob-position", "middle",
     "Position may only be center, top, bottom, left, right, top-left, top-right, bottom-left or bottom-right"},
    {"PaperOfNoPclSize", "generic_pcl5e", 300, "na_foolscap_8.5x13in", nullptr, nullptr,
     "Paper may only be letter, legal, executive, a4, a5, com10, monarch, dl, c5 or b5"},
};
INSTANTIATE_TEST_SUITE_P(App, RefusedSettings, ::testing::ValuesIn(refused_cases),
                         [](const auto& p) { return std::string(p.param.name); });

// Keeps the driver's tables in step with the print entry: a paper, tray default, resolution or
// compression added to a model but unknown to the lookup functions fails here, naming the entry.
TEST(Models, FeedOnlyPapersThePrintEntryKnows) {
    for (const char* m : dotapp::model_media) EXPECT_NE(find_paper(m), nullptr) << m;
    for (const dotapp::driver_model* model : {&dotapp::pcl5e_model, &dotapp::pcl4_model}) {
        for (const dotapp::tray& t : model->trays) EXPECT_NE(find_paper(t.media), nullptr) << t.media;
        for (int r : model->resolutions) EXPECT_TRUE(pcl_resolution_allowed(r)) << r;
        for (const char* c : model->compressions) {
            int mode = 0;
            // Only the recognition of the name is checked; the mode it stands for is covered by
            // the JobSettings cases.
            EXPECT_TRUE(dotapp::read_compression(c, mode)) << c;
        }
    }
}

// --- raster pages as PCL -----------------------------------------------------

std::string captured;
// The writer's output callback. It appends to the shared string and reports success each time, so
// a test must clear the string first, and write failures are not exercised.
bool capture(void*, const std::uint8_t* data, std::size_t n) {
    captured.append(reinterpret_cast<const char*>(data), n);
    return true;
}

struct writer_case {
    const char* name;
    int dpi;
    int compression;
    bool invert;
    const char* paper;
    // The start is rounded to a whole dot before it is turned into units. A4 at 150 dpi: a quarter
    // inch is 37.5 dots, taken as 38, which is 76 units; less the 71 where the logical page
    // starts, that leaves 5.
    int cursor_x, cursor_y;  // where the printable area starts, 1/300 inch from the logical page
    int left, top;           // its first dot and row
};

class RasterPages : public ::testing::TestWithParam<writer_case> {};

// Each sheet row is a pattern that moves with y, so that a row or a dot out
// of place shows.
std::vector<std::uint8_t> sheet_row(int y, int bytes) {
    std::vector<std::uint8_t> r(static_cast<std::size_t>(bytes));
    // Moving one byte right adds 37 and one row down adds 11, so row 1 begins 11, 48, 85. The
    // pattern repeats only after 251 rows or bytes, so a small shift cannot go unnoticed.
    for (int i = 0; i < bytes; ++i) r[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>((i * 37 + y * 11) % 251);
    return r;
}

// Feeds two full sheets through the writer, then checks the captured stream from both ends inward:
// setup and resets, the first page's start commands, and finally its decoded rows against dots cut
// from the same pattern.
TEST_P(RasterPages, SendThePrintableAreaOfEverySheetRowInPlace) {
    const writer_case& c = GetParam();
    const paper_size* paper = find_paper(c.paper);
    ASSERT_NE(paper, nullptr);
    // Rounded to the nearest dot: a com10 envelope 4.125 inches wide at 75 dpi is 309.375 dots, so
    // 309, and its rows take 39 bytes.
    const int width = static_cast<int>(paper->width_pt * c.dpi / 72 + 0.5);
    const int height = static_cast<int>(paper->height_pt * c.dpi / 72 + 0.5);
    const int bytes = (width + 7) / 8;
    // The string is shared by all the cases, and what an earlier one left would break the
    // comparison at offset 0.
    captured.clear();
    dotapp::raster_job job;
    job.paper = paper;
    job.compression = c.compression;
    job.invert = c.invert;
    dotapp::raster_writer w(printer_output{nullptr, capture, nullptr}, job);
    for (int page = 0; page < 2; ++page) {
        dotapp::raster_page p{width,
                              height,
                              c.dpi,
                              dotapp::margin_left_right,
                              dotapp::margin_left_right,
                              dotapp::margin_top_bottom,
                              dotapp::margin_top_bottom};
        w.begin_page(p);
        // Margin rows are sent as well; leaving them out is the writer's work. The row is a
        // temporary that dies at the end of this statement, so put_line must not keep the pointer.
        for (int y = 0; y < height; ++y) w.put_line(static_cast<unsigned>(y), sheet_row(y, bytes).data(), bytes);
        w.end_page();
    }
    ASSERT_TRUE(w.end_job());

    // Two pages, a form feed between them, a reset at each end.
    const std::string setup = "\x1b&l" + std::to_string(paper->pcl) + "A";
    // The escape and the E are separate literals because E is a hex digit and would be read as
    // part of \x1b. The 2 counts those two bytes.
    ASSERT_EQ(captured.compare(0, 2 + setup.size(),
                               "\x1b"
                               "E" +
                                   setup),
              0);
    ASSERT_EQ(captured.substr(captured.size() - 2),
              "\x1b"
              "E");
    // The end-raster command directly followed by a form feed marks the end of page one. The
    // command is four bytes long, so the cut at ff + 4 keeps it and drops the form feed.
    const std::size_t ff = captured.find("\x1b*rB\f");
    ASSERT_NE(ff, std::string::npos);
    const std::string first = captured.substr(0, ff + 4);
    const std::string start = testpcl::start(c.cursor_x, c.cursor_y, c.dpi);
    ASSERT_NE(first.find(start), std::string::npos) << first.substr(0, 80);
    // Decoding begins just past the start commands, whose position and resolution the search above
    // has already matched.
    const testpcl::decoded d = testpcl::decode(first.substr(first.find(start) + start.size()));
    ASSERT_EQ(d.problem, "");
    // Both side margins are equal. Letter at 600 dpi: 5100 − 150 − 150 leaves 4800 dots, and 6600
    // − 240 leaves 6360 rows.
    const int right = c.left;
    const int dots = width - c.left - right;
    const int rows = height - 2 * c.top;
    ASSERT_EQ(static_cast<int>(d.rows.size()), rows);
    // Compares a sample, beginning with the first row; for Letter at 600 dpi that is 66 of 6360.
    // The row count above is checked in full.
    for (int r = 0; r < rows; r += 97) {
        const auto src = sheet_row(c.top + r, bytes);
        std::vector<std::uint8_t> want(static_cast<std::size_t>((dots + 7) / 8), 0);
        for (int x = 0; x < dots; ++x) {
            // The area seldom starts on a byte boundary, so its dots have to be shifted. With left
            // = 150, dot 0 is sheet dot 150: byte 18, shifted right by 1, the highest bit being
            // the leftmost dot.
            const int sx = c.left + x;
            bool dot = (src[static_cast<std::size_t>(sx / 8)] >> (7 - sx % 8)) & 1;
            // Only dots inside the area are inverted. The loop stops at the last one, so spare
            // bits at the end of the final byte stay 0.
            if (c.invert) dot = !dot;
            if (dot) want[static_cast<std::size_t>(x / 8)] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
        }
        EXPECT_EQ(d.rows[static_cast<std::size_t>(r)], testpcl::dots_of(want)) << "row " << r;
    }
}

// The margins are a quarter inch and 0.2 inch; the logical page starts 75
// (US papers) or 71 (ISO) units in.
const writer_case writer_cases[] = {
    {"Letter600Plain", 600, 0, false, "letter", 0, 60, 150, 120},
    {"Letter300Auto", 300, pcl_compress_auto, false, "letter", 0, 60, 75, 60},
    {"A4At150PackBitsInverted", 150, 2, true, "a4", 5, 60, 38, 30},
    {"Env10At75DeltaRow", 75, 3, false, "com10", 1, 60, 19, 15},
    {"A5At100", 100, 0, false, "a5", 4, 60, 25, 20},
};
INSTANTIATE_TEST_SUITE_P(App, RasterPages, ::testing::ValuesIn(writer_cases),
                         [](const auto& p) { return std::string(p.param.name); });

// --- typing by the first bytes ---------------------------------------------------

struct sniff_case {
    const char* name;
    std::vector<unsigned char> lead;
    const char* format;  // null: not ours
};

class Sniff : public ::testing::TestWithParam<sniff_case> {};

// The length goes along with the bytes, so a lead shorter than the signature has to be refused
// without reading past its end.
TEST_P(Sniff, KnowsPcxAndDcxByTheirFirstBytes) {
    const sniff_case& c = GetParam();
    const char* got = dotapp::sniff_format(c.lead.data(), c.lead.size(), nullptr);
    if (!c.format) EXPECT_EQ(got, nullptr);
    else EXPECT_STREQ(got, c.format);
}

// The refused bit depth and version each differ from PcxVersion5 in one of the first four bytes,
// so that byte alone must decide. PcxUncompressed shows that four bytes are enough for a match.
const sniff_case sniff_cases[] = {
    {"PcxVersion5", {0x0A, 5, 1, 8, 0, 0}, "image/x-pcx"}, {"PcxVersion0OneBit", {0x0A, 0, 1, 1, 0, 0}, "image/x-pcx"},
    {"PcxUncompressed", {0x0A, 5, 0, 4}, "image/x-pcx"},   {"Dcx", {0xB1, 0x68, 0xDE, 0x3A, 0, 0, 0, 0}, "image/x-dcx"},
    {"NoSuchBitDepth", {0x0A, 5, 1, 3}, nullptr},          {"NoSuchVersion", {0x0A, 1, 1, 8}, nullptr},
    {"Text", {'h', 'e', 'l', 'l', 'o'}, nullptr},          {"TooShort", {0x0A, 5}, nullptr},
};
INSTANTIATE_TEST_SUITE_P(App, Sniff, ::testing::ValuesIn(sniff_cases),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
