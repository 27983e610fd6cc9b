// pcxtopcl run as CUPS runs a filter, without a scheduler: its standard
// output must be exactly what dotjob writes for the same layout (-p and the
// other layout switches), with the commands only a print system asks for
// added (the copy count after the reset, the paper source and duplex after
// the page size); standard error must hold the lines the scheduler reads.
// The options are also read in process, value by value.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "filter/options.h"
#include "pcl/error.h"
#include "pcx_writer.h"
#include "run.h"

namespace {

using testpcx::bytes;

// A 21 × 3 monochrome image, four-plane 16-colour and 8-bit 256-colour
// images of 13 × 2: small, and every row different.
bytes mono_image() {
    testpcx::image im = testpcx::mono(21, 3);
    for (std::size_t i = 0; i < im.data.size(); ++i) im.data[i] = static_cast<std::uint8_t>(0x35 * i + 7);
    return testpcx::encode(im);
}

bytes color16_image() {
    testpcx::image im = testpcx::typed(4, 1, 13, 2, 2);
    for (int i = 0; i < 16; ++i) im.data.push_back(static_cast<std::uint8_t>(0x9D * i + 3));
    return testpcx::encode(im);
}

bytes color256_image() {
    testpcx::image im = testpcx::typed(1, 8, 13, 2, 14);
    for (int i = 0; i < 28; ++i) im.data.push_back(static_cast<std::uint8_t>(19 * i));
    for (int i = 0; i < 768; ++i) im.palette.push_back(static_cast<std::uint8_t>(i * 7 % 256));
    return testpcx::encode(im);
}

// 10 × 0.4 inches at the natural 100 pixels per inch (its header's dpi are
// its own size): wider than Letter's printable width, so it prints larger
// turned.
bytes wide_image() {
    testpcx::image im = testpcx::mono(1000, 40);
    im.hdpi = 1000, im.vdpi = 40;
    for (std::size_t i = 0; i < im.data.size(); ++i) im.data[i] = static_cast<std::uint8_t>(i % 7 ? 0x0F : 0xF0);
    return testpcx::encode(im);
}

// All black in tone (colour 0 of a header without colours), so its dots
// are the box the image was laid out in: 3 × 2 inches at 100 ppi.
bytes black_image() {
    testpcx::image im = testpcx::mono(300, 200);
    im.hdpi = im.vdpi = 100;
    return testpcx::encode(im);
}

// The three images above as the pages of one DCX file.
bytes three_pages() { return testpcx::dcx({mono_image(), color16_image(), color256_image()}); }

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        out.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return out;
}

bool has_line(const std::string& text, const std::string& line) {
    for (const auto& l : lines(text))
        if (l == line) return true;
    return false;
}

int count_prefix(const std::string& text, const std::string& prefix) {
    int n = 0;
    for (const auto& l : lines(text)) n += l.rfind(prefix, 0) == 0;
    return n;
}

std::vector<std::string> with_prefix(const std::string& text, const std::string& prefix) {
    std::vector<std::string> out;
    for (const auto& l : lines(text))
        if (l.rfind(prefix, 0) == 0) out.push_back(l);
    return out;
}

// Every standard error line is one the scheduler understands.
void expect_scheduler_lines(const std::string& err) {
    for (const auto& l : lines(err)) {
        const bool known = l.rfind("DEBUG: ", 0) == 0 || l.rfind("INFO: ", 0) == 0 || l.rfind("ERROR: ", 0) == 0 ||
                           l.rfind("PAGE: ", 0) == 0;
        EXPECT_TRUE(known) << "line without a scheduler prefix: " << l;
    }
}

// Where dotjob's job sets its paper size (ESC&l#A), just past the command;
// the copy count and the setup of the filter's job go before and after it.
std::size_t past_page_size(const std::string& job) {
    for (std::size_t at = job.find("\x1b&l"); at != std::string::npos; at = job.find("\x1b&l", at + 1)) {
        std::size_t end = at + 3;
        while (end < job.size() && job[end] >= '0' && job[end] <= '9') ++end;
        if (end < job.size() && job[end] == 'A') return end + 1;
    }
    return std::string::npos;
}

// dotjob's job as the filter sends it: the printer's copy count after the
// reset, and `setup` (paper source, duplex) after the page size.
std::string as_filter(std::string job, int copies, const std::string& setup = "") {
    const std::size_t at = past_page_size(job);
    EXPECT_NE(at, std::string::npos) << "dotjob set no paper";
    if (at == std::string::npos) return job;
    job.insert(at, setup);
    EXPECT_EQ(job.rfind("\033E", 0), 0u) << "dotjob's job starts with no reset";
    if (copies > 1) job.insert(2, "\x1b&l" + std::to_string(copies) + "X");
    return job;
}

struct filter_run {
    testrun::result run;
    std::string dotjob;    // dotjob's own bytes for the same layout
    std::string expected;  // those as the filter sends them
};

struct job_request {
    std::string options;
    std::vector<std::string> switches;  // dotjob's for the same settings
    int copies = 1;
    bool from_stdin = false;
    std::string ppd = "";    // $PPD; empty: none
    std::string setup = "";  // the commands dotjob cannot be asked for
};

// Prints `pcx` with dotjob and the given switches and with the filter and
// the given options, in one scratch folder.
filter_run print_both(const bytes& pcx, const job_request& j) {
    testrun::scratch dir;
    testpcx::write_file(dir.path("pic.pcx"), pcx);
    std::vector<std::string> args{"pic.pcx", "ref.prn"};
    args.insert(args.end(), j.switches.begin(), j.switches.end());
    const testrun::result ref = testrun::dotjob(args, dir.dir);
    EXPECT_EQ(ref.status, 0) << ref.out;

    filter_run r;
    r.dotjob = testrun::slurp(dir.path("ref.prn"));
    r.expected = as_filter(r.dotjob, j.copies, j.setup);
    const std::string env = j.ppd.empty() ? "" : "PPD='" + j.ppd + "' ";
    const std::string job = "'" PCXTOPCL_BIN "' 7 user pic.pcx " + std::to_string(j.copies) + " '" + j.options + "'";
    r.run = testrun::shell(env + job + (j.from_stdin ? " < pic.pcx" : " pic.pcx"), dir.dir);
    return r;
}

// The filter's defaults as dotjob's switches: the image as it looks,
// centred on Letter, 300 dpi, the smallest mode for each row.
std::vector<std::string> defaults_and(std::vector<std::string> more) {
    std::vector<std::string> s{"-pletter", "-g", "-r300", "-c"};
    s.insert(s.end(), more.begin(), more.end());
    return s;
}

struct byte_case {
    std::string name;
    bytes (*image)();
    std::string options;
    std::vector<std::string> switches;
    int copies = 1;
    bool from_stdin = false;
    std::string setup = "";
};

class SameBytesAsDotjob : public testing::TestWithParam<byte_case> {};

// Without a PPD and with the shipped one alike: its defaults are the
// filter's, and its printable areas the papers' own.
TEST_P(SameBytesAsDotjob, FramedForTheScheduler) {
    const byte_case& c = GetParam();
    for (const std::string ppd : {"", PPD_FILE}) {
        SCOPED_TRACE(ppd.empty() ? "no PPD" : "the shipped PPD");
        const filter_run r = print_both(c.image(), {c.options, c.switches, c.copies, c.from_stdin, ppd, c.setup});
        EXPECT_EQ(r.run.status, 0) << r.run.err;
        EXPECT_EQ(r.run.out, r.expected);
        EXPECT_EQ(with_prefix(r.run.err, "PAGE: "), std::vector<std::string>{"PAGE: 1 " + std::to_string(c.copies)})
            << r.run.err;
        EXPECT_EQ(count_prefix(r.run.err, "ERROR: "), 0) << r.run.err;
        EXPECT_EQ(count_prefix(r.run.err, "INFO: Printing 'pic.pcx'..."), 1) << r.run.err;
        expect_scheduler_lines(r.run.err);
    }
}

// The commands the filter adds after the page size.
const std::string source_1 = "\x1b&l1H", source_2 = "\x1b&l2H", source_3 = "\x1b&l3H", source_4 = "\x1b&l4H",
                  source_6 = "\x1b&l6H", long_edge = "\x1b&l1S", short_edge = "\x1b&l2S";

INSTANTIATE_TEST_SUITE_P(
    Pcxtopcl, SameBytesAsDotjob,
    testing::Values(
        byte_case{"MonoDefaults", mono_image, "", defaults_and({})},
        byte_case{"MonoCopies", mono_image, "", defaults_and({}), 4},
        byte_case{"MonoInvertAndOrigin", mono_image, "Invert x-origin=1.25 y-origin=-0.5",
                  defaults_and({"-i", "-x1.25", "-y-0.5"})},
        byte_case{"Color16Resolution", color16_image, "Resolution=150dpi", defaults_and({"-r150"}), 2},
        byte_case{"Color16FromStdin", color16_image, "resolution=75", defaults_and({"-r75"}), 1, true},
        byte_case{"Color256FromStdin", color256_image, "RESOLUTION=600X600DPI noinvert", defaults_and({"-r600"}), 3,
                  true},
        byte_case{"Color256Invert", color256_image, "invert=true", defaults_and({"-i"})},
        byte_case{"UnknownOptionsIgnored", mono_image, "finishings=3 number-up=1 job-uuid=urn:uuid:1 frob",
                  defaults_and({})},
        byte_case{"LastOptionWins", mono_image, "Resolution=75dpi resolution=100dpi invert Invert=no",
                  defaults_and({"-r100"})},
        byte_case{"CompressionNone", mono_image, "Compression=none", {"-pletter", "-g", "-r300"}},
        byte_case{"Compression2", color16_image, "compression=2", defaults_and({"-c2"})},
        byte_case{"Compression3", color256_image, "COMPRESSION=3", defaults_and({"-c3"})},
        byte_case{"CompressionAuto", mono_image, "Compression=2 Compression=Auto", defaults_and({})},
        byte_case{"Tone", color256_image, "tone", defaults_and({})},
        byte_case{"ToneInvertCompression3", color16_image, "Tone=true invert COMPRESSION=3",
                  defaults_and({"-i", "-c3"}), 2},
        // noTone: the classic patterns, laid out on the page all the same.
        byte_case{"NoTone", color256_image, "noTone", {"-pletter", "-r300", "-c"}},
        byte_case{"NoToneMonoInverted", mono_image, "Tone=false invert", {"-pletter", "-r300", "-i", "-c"}},
        byte_case{"NoToneInvertCompression3",
                  color16_image,
                  "Tone=false invert COMPRESSION=3",
                  {"-pletter", "-r300", "-i", "-c3"},
                  2},
        // The paper, by any of its names; the job's PageSize first.
        byte_case{"A4FillTop", color256_image, "media=A4 print-scaling=fill position=top",
                  defaults_and({"-pa4", "-sfill", "-atop"})},
        byte_case{"IppMediaName", mono_image, "media=iso_a5_148x210mm", defaults_and({"-pa5"})},
        byte_case{"PageSizeBeforeMedia", mono_image, "media=A4 PageSize=Legal", defaults_and({"-plegal"})},
        byte_case{"PageRegion", mono_image, "PageRegion=Executive", defaults_and({"-pexecutive"})},
        byte_case{"PageSizeBeforePageRegion", mono_image, "PageRegion=A3 PageSize=Tabloid", defaults_and({"-pledger"})},
        byte_case{"EnvelopeB5BottomRight", color16_image, "PageSize=EnvISOB5 position=bottom-right",
                  defaults_and({"-pb5", "-abottom-right"})},
        byte_case{"EnvelopesByPpdName", color16_image, "media=EnvMonarch PageSize=EnvDL position=left",
                  defaults_and({"-pdl", "-aleft"})},
        byte_case{"EnvelopeC5", mono_image, "media=EnvC5", defaults_and({"-pc5"})},
        byte_case{"Envelope10Landscape", mono_image, "media=Env10 landscape", defaults_and({"-pcom10", "-olandscape"})},
        // Scaling: the percentages before print-scaling, print-scaling before
        // fit-to-page.
        byte_case{"FitToPage", color16_image, "fit-to-page", defaults_and({"-sfit"})},
        byte_case{"NoFitToPage", color16_image, "fit-to-page=false", defaults_and({"-sauto"})},
        byte_case{"PrintScalingBeforeFitToPage", color16_image, "fit-to-page print-scaling=none",
                  defaults_and({"-snone"})},
        byte_case{"AutoFit", black_image, "print-scaling=auto-fit media=a5", defaults_and({"-sauto", "-pa5"})},
        byte_case{"ScalingBeforePrintScaling", color256_image, "scaling=50 print-scaling=fill", defaults_and({"-s50"})},
        byte_case{"NaturalScalingAndPpi", black_image, "natural-scaling=250 ppi=150", defaults_and({"-n250", "-d150"})},
        byte_case{"ScalingBeforeNaturalScaling", black_image, "natural-scaling=250 scaling=80", defaults_and({"-s80"})},
        // Orientation: none asked turns the wide image; orientation-requested
        // before landscape.
        byte_case{"WideImageTurns", wide_image, "", defaults_and({"-oauto"})},
        byte_case{"OrientationPortrait", wide_image, "orientation-requested=3", defaults_and({"-oportrait"})},
        byte_case{"OrientationLandscape", black_image, "orientation-requested=4", defaults_and({"-olandscape"})},
        byte_case{"OrientationReverseLandscape", black_image, "orientation-requested=5",
                  defaults_and({"-oreverse-landscape"})},
        byte_case{"OrientationReversePortrait", black_image, "orientation-requested=6",
                  defaults_and({"-oreverse-portrait"})},
        byte_case{"OrientationBeforeLandscape", wide_image, "landscape orientation-requested=3",
                  defaults_and({"-oportrait"})},
        byte_case{"NoLandscapeIsPortrait", wide_image, "nolandscape", defaults_and({"-oportrait"})},
        byte_case{"PositionAndOrigin", black_image, "position=top-left x-origin=0.5 y-origin=0.25",
                  defaults_and({"-atop-left", "-x0.5", "-y0.25"})},
        // Trays and sides, which dotjob cannot be asked for: their commands
        // after the page size.
        byte_case{"TrayAuto", mono_image, "InputSlot=Auto", defaults_and({})},
        byte_case{"Tray1", mono_image, "InputSlot=Tray1", defaults_and({}), 1, false, source_1},
        byte_case{"Tray2", mono_image, "InputSlot=tray2", defaults_and({}), 1, false, source_4},
        byte_case{"ManualFeed", mono_image, "InputSlot=Manual", defaults_and({}), 1, false, source_2},
        byte_case{"ManualEnvelope", mono_image, "InputSlot=ManualEnvelope media=Env10", defaults_and({"-pcom10"}), 1,
                  false, source_3},
        byte_case{"EnvelopeFeeder", mono_image, "InputSlot=Envelope", defaults_and({}), 1, false, source_6},
        byte_case{"SidesLongEdge", mono_image, "sides=two-sided-long-edge", defaults_and({}), 1, false, long_edge},
        byte_case{"SidesShortEdge", mono_image, "sides=two-sided-short-edge", defaults_and({}), 1, false, short_edge},
        byte_case{"OneSided", mono_image, "sides=one-sided", defaults_and({})},
        byte_case{"DuplexNoTumble", mono_image, "Duplex=DuplexNoTumble", defaults_and({}), 1, false, long_edge},
        byte_case{"DuplexTumble", mono_image, "Duplex=DuplexTumble", defaults_and({}), 1, false, short_edge},
        byte_case{"DuplexBeforeSides", mono_image, "sides=two-sided-long-edge Duplex=None", defaults_and({})},
        byte_case{"TrayDuplexAndCopies", color16_image, "InputSlot=Tray2 sides=two-sided-short-edge", defaults_and({}),
                  2, false, source_4 + short_edge},
        // Collation counts only for a document of several pages.
        byte_case{"OnePageCollated", mono_image, "collate", defaults_and({}), 3}),
    [](const testing::TestParamInfo<byte_case>& i) { return i.param.name; });

// A copy of the shipped PPD with some of its lines changed, as an
// administrator's lpadmin -o changes a queue's defaults.
std::string edited_ppd(const testrun::scratch& dir, const std::vector<std::pair<std::string, std::string>>& edits) {
    const std::string ppd = dir.path("queue.ppd");
    std::string text = testrun::slurp(PPD_FILE);
    for (const auto& [from, to] : edits) {
        const std::size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        if (at != std::string::npos) text.replace(at, from.size(), to);
    }
    std::FILE* f = std::fopen(ppd.c_str(), "w");
    EXPECT_TRUE(f);
    if (f) {
        std::fputs(text.c_str(), f);
        std::fclose(f);
    }
    return ppd;
}

TEST(Pcxtopcl, QueueDefaultsFromThePpdUnlessTheJobNamesOne) {
    testrun::scratch dir;
    const std::string ppd = edited_ppd(dir, {{"*DefaultResolution: 300dpi", "*DefaultResolution: 150dpi"},
                                             {"*DefaultInvert: False", "*DefaultInvert: True"},
                                             {"*DefaultTone: True", "*DefaultTone: False"},
                                             {"*DefaultPageSize: Letter", "*DefaultPageSize: A4"},
                                             {"*DefaultInputSlot: Auto", "*DefaultInputSlot: Tray2"},
                                             {"*DefaultDuplex: None", "*DefaultDuplex: DuplexNoTumble"}});

    filter_run r = print_both(mono_image(), {"", {"-pa4", "-r150", "-i", "-c"}, 1, false, ppd, source_4 + long_edge});
    EXPECT_EQ(r.run.status, 0) << r.run.err;
    EXPECT_EQ(r.run.out, r.expected);

    // The job's own names count before the queue's, whichever name: its
    // media before the default PageSize, its sides before the default Duplex.
    r = print_both(mono_image(), {"Resolution=600dpi noinvert tone media=Letter InputSlot=Auto sides=one-sided",
                                  defaults_and({"-r600"}), 1, false, ppd});
    EXPECT_EQ(r.run.status, 0) << r.run.err;
    EXPECT_EQ(r.run.out, r.expected);
}

TEST(Pcxtopcl, ShippedPpdDefaultsAreTheFilterDefaults) {
    const filter_run r = print_both(color256_image(), {"", defaults_and({}), 1, false, PPD_FILE});
    EXPECT_EQ(r.run.status, 0) << r.run.err;
    EXPECT_EQ(r.run.out, r.expected);
}

// --- the pages as dotview reads them back: the cases above hold the filter
// to dotjob, these to the paper

// dotview --info's lines for the filter's job with these options, one a page.
std::vector<std::string> pages_read(const bytes& pcx, const std::string& options, const std::string& ppd = "") {
#ifdef DOTVIEW_BIN
    testrun::scratch dir;
    testpcx::write_file(dir.path("pic.pcx"), pcx);
    const std::string env = ppd.empty() ? "" : "PPD='" + ppd + "' ";
    const testrun::result job =
        testrun::shell(env + "'" PCXTOPCL_BIN "' 7 user pic.pcx 1 '" + options + "' pic.pcx > job.prn", dir.dir);
    EXPECT_EQ(job.status, 0) << job.err;
    const testrun::result info = testrun::run({DOTVIEW_BIN, "--info", "job.prn"}, dir.dir);
    EXPECT_EQ(info.status, 0) << info.err;
    return lines(info.out);
#else
    (void)pcx, (void)options, (void)ppd;
    return {};
#endif
}

class OnThePage : public testing::Test {
  protected:
    void SetUp() override {
#ifndef DOTVIEW_BIN
        GTEST_SKIP() << "dotview is not built (DOTJOB_TOOLS=OFF)";
#endif
    }
};

// The black image's 3 × 2 inches at 300 dpi, centred on Letter's 8.5 × 11:
// its dots from 2.75 to 5.75 inches across, 4.5 to 6.5 down.
TEST_F(OnThePage, DefaultsCentreTheImageOnLetter) {
    EXPECT_EQ(pages_read(black_image(), ""),
              std::vector<std::string>{"page=1 paper=letter orientation=portrait dpi=300 size=2550x3300 "
                                       "size_in=8.5000x11.0000 ink=825,1350,1725,1950 "
                                       "ink_in=2.7500,4.5000,5.7500,6.5000 off_sheet=0 copies=1 duplex=none"});
}

// Fill covers the printable area and is cut to it, so the dots are the PPD's
// ImageableArea: on the sheet 1/2 inch from the left and right, 3/4 from the
// top and bottom. Fill shows more of the 3 × 2 inch image turned, and the
// area turns with the page: the sheet's sides are the reader's top and
// bottom. Two-sided as asked.
TEST_F(OnThePage, FillCoversThePpdArea) {
    testrun::scratch dir;
    const std::string ppd = edited_ppd(dir, {{"*ImageableArea Letter/US Letter: \"18 14.4 594 777.6\"",
                                              "*ImageableArea Letter/US Letter: \"36 54 576 738\""}});
    EXPECT_EQ(pages_read(black_image(), "print-scaling=fill sides=two-sided-long-edge", ppd),
              std::vector<std::string>{"page=1 paper=letter orientation=landscape dpi=300 size=3300x2550 "
                                       "size_in=11.0000x8.5000 ink=225,150,3075,2400 "
                                       "ink_in=0.7500,0.5000,10.2500,8.0000 off_sheet=0 copies=1 duplex=long-edge"});
    EXPECT_EQ(pages_read(black_image(), "print-scaling=fill orientation-requested=3", ppd),
              std::vector<std::string>{"page=1 paper=letter orientation=portrait dpi=300 size=2550x3300 "
                                       "size_in=8.5000x11.0000 ink=150,225,2400,3075 "
                                       "ink_in=0.5000,0.7500,8.0000,10.2500 off_sheet=0 copies=1 duplex=none"});
}

// Wider than Letter's printable width, the image prints larger turned: along
// the sheet's long edge, at its natural 10 × 0.4 inches.
TEST_F(OnThePage, WideImageIsLaidOutLandscape) {
    const std::vector<std::string> read = pages_read(wide_image(), "");
    ASSERT_EQ(read.size(), 1u);
    EXPECT_NE(read[0].find(" orientation=landscape dpi=300 size=3300x2550 "), std::string::npos) << read[0];
}

// --- a DCX file: one sheet a page; its copies collated or not

struct copies_case {
    std::string name;
    std::string options;
    bool collated;
    bool two_sided;
};

class DcxCopies : public testing::TestWithParam<copies_case> {};

// Collated, the document goes out again for each copy, with no copy count
// of the printer's: dotjob's pages once more after a form feed, or, two
// sided, after the command that starts the next on the front of a sheet.
TEST_P(DcxCopies, DocumentRepeatedOrPagesCopied) {
    const copies_case& c = GetParam();
    const std::string setup = c.two_sided ? long_edge : "";
    const filter_run r = print_both(three_pages(), {c.options, defaults_and({}), 2, false, "", setup});
    EXPECT_EQ(r.run.status, 0) << r.run.err;
    EXPECT_EQ(count_prefix(r.run.err, "INFO: Printing 'pic.pcx'..."), c.collated ? 6 : 3) << r.run.err;
    std::vector<std::string> pages;
    if (c.collated) {
        const std::string one = as_filter(r.dotjob, 1, setup);
        const std::size_t body = past_page_size(one) + setup.size();
        const std::string pages_once = one.substr(body, one.size() - body - 2);
        const std::string between = c.two_sided ? "\x1b&a1G" : "\f";
        EXPECT_EQ(r.run.out, one.substr(0, body) + pages_once + between + pages_once + "\033E");
        for (int i = 1; i <= 6; ++i) pages.push_back("PAGE: " + std::to_string(i) + " 1");
    } else {
        EXPECT_EQ(r.run.out, r.expected);
        for (int i = 1; i <= 3; ++i) pages.push_back("PAGE: " + std::to_string(i) + " 2");
    }
    EXPECT_EQ(with_prefix(r.run.err, "PAGE: "), pages) << r.run.err;
}

INSTANTIATE_TEST_SUITE_P(
    Pcxtopcl, DcxCopies,
    testing::Values(
        copies_case{"Uncollated", "", false, false}, copies_case{"Collated", "collate=true", true, false},
        copies_case{"CollatedTwoSided", "collate sides=two-sided-long-edge", true, true},
        copies_case{"CollatedDocuments", "multiple-document-handling=separate-documents-collated-copies", true, false},
        copies_case{"SingleDocument", "multiple-document-handling=single-document", true, false},
        copies_case{"UncollatedDocuments", "multiple-document-handling=separate-documents-uncollated-copies", false,
                    false},
        copies_case{"CollateBeforeDocumentHandling",
                    "nocollate multiple-document-handling=separate-documents-collated-copies", false, false}),
    [](const testing::TestParamInfo<copies_case>& i) { return i.param.name; });

// --- failures: status 1, the message after ERROR:, no page counted

struct error_case {
    std::string name;
    bytes file;       // written as pic.pcx
    std::string job;  // copies and options, quoted for the shell
    std::string image;
    std::string message;
    // What the printer got: nothing from a job that fails before its raster
    // starts (no switches); from one that started, what dotjob sends when it
    // fails the same way with these switches: the raster ended and the
    // closing reset.
    std::vector<std::string> printer_as = {};
    std::string reason = "";  // the system's, on an ERROR: line before the message
    std::string env = "";     // assignments before the command
};

class Refused : public testing::TestWithParam<error_case> {};

TEST_P(Refused, ReportsTheMessageAndNoPage) {
    const error_case& c = GetParam();
    testrun::scratch dir;
    testpcx::write_file(dir.path("pic.pcx"), c.file);
    ::mkdir(dir.path("folder.pcx").c_str(), 0755);
    testpcx::write_file(dir.path("not-a-folder"), {});
    testpcx::write_file(dir.path("empty.pcx"), {});
    const testrun::result r =
        testrun::shell(c.env + " '" PCXTOPCL_BIN "' 7 user title " + c.job + " " + c.image, dir.dir);
    EXPECT_EQ(r.status, 1);
    std::vector<std::string> want;
    if (!c.reason.empty()) want.push_back("ERROR: " + c.reason);
    want.push_back("ERROR: " + c.message);
    EXPECT_EQ(with_prefix(r.err, "ERROR: "), want) << r.err;
    EXPECT_EQ(count_prefix(r.err, "PAGE: "), 0) << r.err;
    expect_scheduler_lines(r.err);
    if (c.name == "PrinterFull") return;
    std::string printer;
    if (!c.printer_as.empty()) {
        std::vector<std::string> args{"pic.pcx", "ref.prn"};
        args.insert(args.end(), c.printer_as.begin(), c.printer_as.end());
        const testrun::result ref = testrun::dotjob(args, dir.dir);
        EXPECT_EQ(ref.status, 1) << ref.out;
        printer = testrun::slurp(dir.path("ref.prn"));
        EXPECT_NE(printer.find("\x1b*rB"), std::string::npos);
    }
    EXPECT_EQ(r.out, printer);
}

bytes short_header() {
    bytes b = mono_image();
    b.resize(100);
    return b;
}

// Three one-bit planes: tone printing prints them (8 colours), the classic
// paths do not.
bytes unsupported_image() {
    testpcx::image im = testpcx::mono(8, 1);
    im.nplanes = 3;
    im.data.assign(6, 0);
    return testpcx::encode(im);
}

// Two planes of 8 bits: no layout at all.
bytes unsupported_in_tone() {
    testpcx::image im = testpcx::typed(2, 8, 4, 1, 4);
    im.data.assign(8, 0);
    return testpcx::encode(im);
}

bytes no_palette() {
    bytes b = color256_image();
    b.resize(200);
    return b;
}

const std::string papers = "Letter, Legal, Executive, Tabloid, A3, A4, A5, Env10, EnvMonarch, EnvDL, EnvC5 or EnvISOB5";

INSTANTIATE_TEST_SUITE_P(
    Pcxtopcl, Refused,
    testing::Values(
        error_case{"Resolution200", mono_image(), "1 Resolution=200dpi", "pic.pcx",
                   "Resolution may only be 75, 100, 150, 300 or 600 dpi"},
        error_case{"ResolutionTwoDirections", mono_image(), "1 Resolution=300x600dpi", "pic.pcx",
                   "Resolution may only be 75, 100, 150, 300 or 600 dpi"},
        error_case{"ResolutionWord", mono_image(), "1 Resolution=high", "pic.pcx",
                   "Resolution may only be 75, 100, 150, 300 or 600 dpi"},
        error_case{"InvertMaybe", mono_image(), "1 invert=maybe", "pic.pcx", "Invert may only be true or false"},
        error_case{"ToneMaybe", mono_image(), "1 Tone=sometimes", "pic.pcx", "Tone may only be true or false"},
        error_case{"Compression4", mono_image(), "1 Compression=4", "pic.pcx",
                   "Compression may only be none, auto, 2 or 3"},
        error_case{"OriginWord", mono_image(), "1 x-origin=left", "pic.pcx", "x-origin must be a number of inches"},
        error_case{"OriginUnit", mono_image(), "1 y-origin=1in", "pic.pcx", "y-origin must be a number of inches"},
        error_case{"OriginTooFar", mono_image(), "1 x-origin=200", "pic.pcx", "Origin out of range"},
        // The layout's options, each by its own name.
        error_case{"PageSizeCustom", mono_image(), "1 PageSize=Custom.4x6in", "pic.pcx",
                   "PageSize may only be " + papers},
        error_case{"PageRegionB4", mono_image(), "1 PageRegion=B4", "pic.pcx", "PageRegion may only be " + papers},
        error_case{"MediaPhoto", mono_image(), "1 media=photo", "pic.pcx", "media may only be " + papers},
        // A PageSize of the job's that is good is read first, and a bad
        // media then does not count.
        error_case{"BadMediaBesidePageSize", mono_image(), "1 'media=photo PageSize=Legal Duplex=Yes'", "pic.pcx",
                   "Duplex may only be None, DuplexNoTumble or DuplexTumble"},
        error_case{"PrintScalingShrink", mono_image(), "1 print-scaling=shrink", "pic.pcx",
                   "print-scaling may only be auto, auto-fit, fit, fill or none"},
        error_case{"FitToPageMaybe", mono_image(), "1 fit-to-page=maybe", "pic.pcx",
                   "fit-to-page may only be true or false"},
        error_case{"ScalingZero", mono_image(), "1 scaling=0", "pic.pcx",
                   "scaling must be a percentage from 1 to 1000"},
        error_case{"ScalingPercentSign", mono_image(), "1 scaling=50%", "pic.pcx",
                   "scaling must be a percentage from 1 to 1000"},
        error_case{"NaturalScalingTooLarge", mono_image(), "1 natural-scaling=1001", "pic.pcx",
                   "natural-scaling must be a percentage from 1 to 1000"},
        error_case{"PpiZero", mono_image(), "1 ppi=0", "pic.pcx", "ppi must be a number from 1 to 10000"},
        error_case{"PpiWord", mono_image(), "1 ppi=high", "pic.pcx", "ppi must be a number from 1 to 10000"},
        error_case{"PositionMiddle", mono_image(), "1 position=middle", "pic.pcx",
                   "position may only be center, top, bottom, left, right, top-left, top-right, bottom-left or "
                   "bottom-right"},
        error_case{"OrientationSeven", mono_image(), "1 orientation-requested=7", "pic.pcx",
                   "orientation-requested may only be 3, 4, 5 or 6"},
        error_case{"OrientationWord", mono_image(), "1 orientation-requested=landscape", "pic.pcx",
                   "orientation-requested may only be 3, 4, 5 or 6"},
        error_case{"LandscapeSideways", mono_image(), "1 landscape=sideways", "pic.pcx",
                   "landscape may only be true or false"},
        error_case{"InputSlotTray3", mono_image(), "1 InputSlot=Tray3", "pic.pcx",
                   "InputSlot may only be Auto, Tray1, Tray2, Manual, ManualEnvelope or Envelope"},
        error_case{"SidesDuplex", mono_image(), "1 sides=duplex", "pic.pcx",
                   "sides may only be one-sided, two-sided-long-edge or two-sided-short-edge"},
        error_case{"DuplexYes", mono_image(), "1 Duplex=Yes", "pic.pcx",
                   "Duplex may only be None, DuplexNoTumble or DuplexTumble"},
        error_case{"CollateMaybe", mono_image(), "2 collate=maybe", "pic.pcx", "collate may only be true or false"},
        error_case{"DocumentHandlingWord", mono_image(), "2 multiple-document-handling=stapled", "pic.pcx",
                   "multiple-document-handling may only be single-document, single-document-new-sheet, "
                   "separate-documents-collated-copies or separate-documents-uncollated-copies"},
        error_case{"CopiesZero", mono_image(), "0 ''", "pic.pcx", "Copies must be a whole number from 1 to 32767"},
        error_case{"CopiesWord", mono_image(), "two ''", "pic.pcx", "Copies must be a whole number from 1 to 32767"},
        error_case{"NoSuchFile",
                   mono_image(),
                   "1 ''",
                   "missing.pcx",
                   "Error opening PCX file",
                   {},
                   "missing.pcx: No such file or directory"},
        // A folder is refused as dotjob refuses it, for the same reason.
        error_case{
            "Folder", mono_image(), "1 ''", "folder.pcx", "Error opening PCX file", {}, "folder.pcx: Is a directory"},
        error_case{"PrinterFull",
                   mono_image(),
                   "1 ''",
                   "pic.pcx > /dev/full",
                   "Error writing to printer",
                   {},
                   "standard output: No space left on device"},
        error_case{"Empty", mono_image(), "1 ''", "empty.pcx", "Error reading PCX header"},
        error_case{"EmptyFromStdin", mono_image(), "1 ''", "< empty.pcx", "Error reading PCX header"},
        error_case{"ShortHeader", short_header(), "1 ''", "pic.pcx", "Error reading PCX header"},
        error_case{"ShortHeaderFromStdin", short_header(), "1 ''", "< pic.pcx", "Error reading PCX header"},
        error_case{"NoPalette",
                   no_palette(),
                   "1 notone",
                   "pic.pcx",
                   "Error seeking to palette",
                   {"-pletter", "-r300", "-c"},
                   "pic.pcx: Invalid argument"},
        // A laid-out page that cannot print takes no sheet: nothing is sent.
        error_case{"Unsupported", unsupported_image(), "1 notone", "pic.pcx",
                   "Unsupported image type, skipping print!"},
        error_case{"UnsupportedInTone", unsupported_in_tone(), "1 ''", "pic.pcx",
                   "Unsupported image type, skipping print!"},
        // Standard input is kept in a temporary file: a folder that cannot
        // hold one is named with the reason.
        error_case{"NoTemporaryFolder",
                   mono_image(),
                   "1 ''",
                   "< pic.pcx",
                   "Error opening PCX file",
                   {},
                   "/nonexistent/tmp: No such file or directory",
                   "TMPDIR=/nonexistent/tmp"},
        error_case{"TemporaryFolderIsAFile",
                   mono_image(),
                   "1 ''",
                   "< pic.pcx",
                   "Error opening PCX file",
                   {},
                   "not-a-folder: Not a directory",
                   "TMPDIR=not-a-folder"}),
    [](const testing::TestParamInfo<error_case>& i) { return i.param.name; });

// The settings in effect, as the scheduler's log shows them: each in its own
// words.
TEST(Pcxtopcl, DebugLineNamesEverySetting) {
    const struct {
        std::string options, ppd, line;
    } cases[] = {
        {"", "",
         "DEBUG: pcxtopcl: 300 dpi, origin 0,0, invert off, tone on, compression auto, 2 copies, paper Letter, "
         "area default, scaling auto, ppi header, position center, orientation auto, tray Auto, sides one-sided, "
         "collate off"},
        {"", PPD_FILE,
         "DEBUG: pcxtopcl: 300 dpi, origin 0,0, invert off, tone on, compression auto, 2 copies, paper Letter, "
         "area 18 14.4 594 777.6, scaling auto, ppi header, position center, orientation auto, tray Auto, sides "
         "one-sided, collate off"},
        {"Compression=none notone Invert x-origin=1 media=A4 print-scaling=fill position=bottom-left landscape "
         "InputSlot=Manual sides=two-sided-long-edge collate",
         PPD_FILE,
         "DEBUG: pcxtopcl: 300 dpi, origin 300,0, invert on, tone off, compression none, 2 copies, paper A4, "
         "area 18 14.4 577.28 827.49, scaling fill, ppi header, position bottom-left, orientation landscape, "
         "tray Manual, sides two-sided-long-edge, collate on"},
        {"Compression=2 Resolution=600dpi scaling=75 ppi=96 orientation-requested=6 InputSlot=Tray2 "
         "Duplex=DuplexTumble",
         "",
         "DEBUG: pcxtopcl: 600 dpi, origin 0,0, invert off, tone on, compression 2, 2 copies, paper Letter, "
         "area default, scaling 75% of fit, ppi 96, position center, orientation reverse-portrait, tray Tray2, "
         "sides two-sided-short-edge, collate off"},
        {"Compression=3 natural-scaling=150 media=na_number-10_4.125x9.5in InputSlot=Envelope", "",
         "DEBUG: pcxtopcl: 300 dpi, origin 0,0, invert off, tone on, compression 3, 2 copies, paper Env10, "
         "area default, scaling 150% of natural size, ppi header, position center, orientation auto, tray "
         "Envelope, sides one-sided, collate off"},
    };
    for (const auto& c : cases) {
        const filter_run r = print_both(mono_image(), {c.options, {"-pletter"}, 2, false, c.ppd});
        EXPECT_TRUE(has_line(r.run.err, c.line)) << r.run.err;
    }
}

// The filter's peak resident size, in KiB, printing `pcx` with `options`
// to /dev/null: what the kernel counted for the child, no time involved.
long peak_kib(const bytes& pcx, const std::string& options) {
    testrun::scratch dir;
    testpcx::write_file(dir.path("pic.pcx"), pcx);
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::dup2(null, 2);
        const std::string image = dir.path("pic.pcx");
        ::execl(PCXTOPCL_BIN, PCXTOPCL_BIN, "1", "user", "title", "1", options.c_str(), image.c_str(),
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    rusage use{};
    ::wait4(pid, &status, 0, &use);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << options;
    return use.ru_maxrss;
}

// A laid-out job holds a few rows, whatever the image and the scale: a
// small image filling Tabloid at 600 dpi (a page of dots, or of greys, held
// whole would be 8 MB or more) and an image 20000 pixels wide in 24 bits
// take at most 4 MB more than a 1 × 1 image does.
TEST(Pcxtopcl, MemoryStaysAFewRows) {
#ifdef DOTJOB_SANITIZED
    GTEST_SKIP() << "the sanitizers keep freed memory a while, so the peak follows what was ever allocated";
#endif
    testpcx::image one = testpcx::typed(3, 8, 1, 1, 1);
    one.data.assign(3, 0x80);
    testpcx::image wide = testpcx::typed(3, 8, 20000, 50, 20000);
    for (int i = 0; i < 3 * 20000 * 50; ++i) wide.data.push_back(static_cast<std::uint8_t>(i / 97 * 31));
    const long floor = peak_kib(testpcx::encode(one), "Resolution=600 media=Tabloid print-scaling=fill");
    for (const auto& [pcx, options] :
         {std::pair<bytes, std::string>{black_image(), "Resolution=600 media=Tabloid print-scaling=fill"},
          {black_image(), "Resolution=600 media=Tabloid print-scaling=fill notone"},
          {testpcx::encode(wide), "Resolution=600 media=A3 print-scaling=fit"}})
        EXPECT_LE(peak_kib(pcx, options), floor + 4 * 1024) << options;
}

TEST(Pcxtopcl, WrongArgumentCountShowsUsage) {
    testrun::scratch dir;
    for (const std::vector<std::string>& argv : {std::vector<std::string>{PCXTOPCL_BIN},
                                                 {PCXTOPCL_BIN, "1", "u", "t", "1"},
                                                 {PCXTOPCL_BIN, "1", "u", "t", "1", "", "a", "b"}}) {
        const testrun::result r = testrun::run(argv, dir.dir);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "Usage: pcxtopcl job-id user title copies options [file]\n");
    }
}

// --- the options in process, value by value

// The filter's defaults: a whole page, 300 dpi, tone, the smallest mode for
// each row, laid out on Letter.
print_settings defaults() {
    print_settings s;
    s.resolution = 300;
    s.tone = true;
    s.compression = pcl_compress_auto;
    s.page = true;
    s.layout.paper = find_paper("Letter");
    return s;
}

struct option_case {
    std::string options;
    print_settings want;
};

option_case read_as(std::string options, void (*change)(print_settings&)) {
    print_settings s = defaults();
    change(s);
    return {std::move(options), s};
}

void expect_same(const print_settings& got, const print_settings& want) {
    EXPECT_EQ(got.resolution, want.resolution);
    EXPECT_EQ(got.invert, want.invert);
    EXPECT_EQ(got.tone, want.tone);
    EXPECT_EQ(got.compression, want.compression);
    EXPECT_EQ(got.x_origin, want.x_origin);
    EXPECT_EQ(got.y_origin, want.y_origin);
    EXPECT_EQ(got.page, want.page);
    const page_layout &g = got.layout, &w = want.layout;
    EXPECT_EQ(g.paper, w.paper) << (g.paper ? g.paper->name : "no paper");
    EXPECT_NEAR(g.area_llx, w.area_llx, 1e-9);
    EXPECT_NEAR(g.area_lly, w.area_lly, 1e-9);
    EXPECT_NEAR(g.area_urx, w.area_urx, 1e-9);
    EXPECT_NEAR(g.area_ury, w.area_ury, 1e-9);
    EXPECT_EQ(g.scaling, w.scaling);
    EXPECT_EQ(g.fit_percent, w.fit_percent);
    EXPECT_EQ(g.natural_percent, w.natural_percent);
    EXPECT_EQ(g.ppi, w.ppi);
    EXPECT_EQ(g.position, w.position);
    EXPECT_EQ(g.turn, w.turn);
    EXPECT_EQ(g.source, w.source);
    EXPECT_EQ(g.duplex, w.duplex);
    EXPECT_EQ(g.collate, w.collate);
}

class ReadOptions : public testing::TestWithParam<option_case> {};

TEST_P(ReadOptions, Values) {
    SCOPED_TRACE(GetParam().options);
    expect_same(read_options(GetParam().options.c_str(), nullptr), GetParam().want);
}

INSTANTIATE_TEST_SUITE_P(
    Pcxtopcl, ReadOptions,
    testing::Values(
        read_as("", [](print_settings&) {}), read_as("Resolution=600", [](print_settings& s) { s.resolution = 600; }),
        read_as("resolution=100dpi", [](print_settings& s) { s.resolution = 100; }),
        read_as("Resolution=150x150dpi", [](print_settings& s) { s.resolution = 150; }),
        read_as("notone", [](print_settings& s) { s.tone = false; }), read_as("notone tone", [](print_settings&) {}),
        read_as("tone notone", [](print_settings& s) { s.tone = false; }), read_as("Tone=True", [](print_settings&) {}),
        read_as("Tone=False invert=ON", [](print_settings& s) { s.tone = false, s.invert = true; }),
        read_as("Invert=1 tone=0", [](print_settings& s) { s.tone = false, s.invert = true; }),
        read_as("compression=none", [](print_settings& s) { s.compression = 0; }),
        read_as("Compression=Auto", [](print_settings&) {}),
        read_as("Compression=2", [](print_settings& s) { s.compression = 2; }),
        read_as("COMPRESSION=3", [](print_settings& s) { s.compression = 3; }),
        read_as("x-origin=1 y-origin=0.5", [](print_settings& s) { s.x_origin = 300, s.y_origin = 150; }),
        read_as("x-origin=-1 Y-ORIGIN=2.25", [](print_settings& s) { s.x_origin = -299, s.y_origin = 675; }),
        read_as("media=a4 sides=one-sided", [](print_settings& s) { s.layout.paper = find_paper("A4"); }),
        read_as("MEDIA=na_legal_8.5x14in", [](print_settings& s) { s.layout.paper = find_paper("Legal"); }),
        read_as("PageSize=monarch", [](print_settings& s) { s.layout.paper = find_paper("EnvMonarch"); }),
        read_as("print-scaling=FILL", [](print_settings& s) { s.layout.scaling = print_scaling::fill; }),
        read_as("print-scaling=auto-fit", [](print_settings&) {}),
        read_as("fit-to-page=yes", [](print_settings& s) { s.layout.scaling = print_scaling::fit; }),
        read_as("print-scaling=none fit-to-page", [](print_settings& s) { s.layout.scaling = print_scaling::none; }),
        read_as("scaling=1000 natural-scaling=1",
                [](print_settings& s) { s.layout.fit_percent = 1000, s.layout.natural_percent = 1; }),
        read_as("ppi=72.5", [](print_settings& s) { s.layout.ppi = 72.5; }),
        read_as("position=Top-Right", [](print_settings& s) { s.layout.position = print_anchor::top_right; }),
        read_as("orientation-requested=4", [](print_settings& s) { s.layout.turn = print_turn::landscape; }),
        read_as("orientation-requested=5", [](print_settings& s) { s.layout.turn = print_turn::reverse_landscape; }),
        read_as("orientation-requested=6", [](print_settings& s) { s.layout.turn = print_turn::reverse_portrait; }),
        read_as("landscape", [](print_settings& s) { s.layout.turn = print_turn::landscape; }),
        read_as("landscape=false", [](print_settings& s) { s.layout.turn = print_turn::portrait; }),
        read_as("landscape orientation-requested=3", [](print_settings& s) { s.layout.turn = print_turn::portrait; }),
        read_as("InputSlot=Tray1", [](print_settings& s) { s.layout.source = 1; }),
        read_as("inputslot=TRAY2", [](print_settings& s) { s.layout.source = 4; }),
        read_as("InputSlot=Manual", [](print_settings& s) { s.layout.source = 2; }),
        read_as("InputSlot=ManualEnvelope", [](print_settings& s) { s.layout.source = 3; }),
        read_as("InputSlot=Envelope", [](print_settings& s) { s.layout.source = 6; }),
        read_as("InputSlot=Auto", [](print_settings&) {}),
        read_as("sides=two-sided-long-edge", [](print_settings& s) { s.layout.duplex = 1; }),
        read_as("sides=two-sided-short-edge", [](print_settings& s) { s.layout.duplex = 2; }),
        read_as("duplex=duplextumble sides=one-sided", [](print_settings& s) { s.layout.duplex = 2; }),
        read_as("collate", [](print_settings& s) { s.layout.collate = true; }),
        read_as("multiple-document-handling=single-document-new-sheet",
                [](print_settings& s) { s.layout.collate = true; })));

// The queue's paper and its printable area come from the PPD: the area as
// written there, and its distances from the edges kept where the PPD rounds
// the paper's size.
TEST(Pcxtopcl, PrintableAreaFromThePpd) {
    testrun::scratch dir;
    const std::string ppd = edited_ppd(
        dir, {{"*DefaultPageSize: Letter", "*DefaultPageSize: A4"},
              {"*ImageableArea A4/A4: \"18 14.4 577.28 827.49\"", "*ImageableArea A4/A4: \"30 40.5 560 800\""},
              {"*PaperDimension A4/A4: \"595.28 841.89\"", "*PaperDimension A4/A4: \"595 842\""},
              {"*ImageableArea EnvDL/Envelope DL: \"18 14.4 293.81 609.22\"",
               "*ImageableArea EnvDL/Envelope DL: \"20.25 16.125 290.5 600.75\""}});
    print_settings want = defaults();
    want.layout.paper = find_paper("A4");
    want.layout.area_llx = 30, want.layout.area_lly = 40.5;
    want.layout.area_urx = 595.28 - (595 - 560), want.layout.area_ury = 841.89 - (842 - 800);
    expect_same(read_options("", ppd.c_str()), want);

    want.layout.paper = find_paper("EnvDL");
    want.layout.area_llx = 20.25, want.layout.area_lly = 16.125, want.layout.area_urx = 290.5;
    want.layout.area_ury = 600.75;
    expect_same(read_options("media=iso_dl_110x220mm", ppd.c_str()), want);

    // The shipped PPD's areas are exactly the papers' own margins.
    for (int i = 0; i < pcl_paper_count; ++i) {
        const paper_size& p = pcl_papers[i];
        SCOPED_TRACE(p.name);
        const print_settings s = read_options(("PageSize=" + std::string(p.name)).c_str(), PPD_FILE);
        EXPECT_EQ(s.layout.paper, &p);
        EXPECT_EQ(s.layout.area_llx, 18);
        EXPECT_EQ(s.layout.area_lly, 14.4);
        EXPECT_NEAR(p.width_pt - s.layout.area_urx, 18, 1e-9);
        EXPECT_NEAR(p.height_pt - s.layout.area_ury, 14.4, 1e-9);
    }
}

// Every page size of the shipped PPD is a paper the filter prints on, of
// the size the PPD gives it, and every paper has a page size there.
TEST(Pcxtopcl, PpdPageSizesAreThePapers) {
    const std::string text = testrun::slurp(PPD_FILE);
    int sizes = 0;
    for (const std::string& l : lines(text)) {
        if (l.rfind("*PaperDimension ", 0) != 0) continue;
        ++sizes;
        const std::string name = l.substr(16, l.find('/') - 16);
        SCOPED_TRACE(name);
        const paper_size* p = find_paper(name);
        ASSERT_NE(p, nullptr);
        double w = 0, h = 0;
        ASSERT_EQ(std::sscanf(l.c_str() + l.find('"'), "\"%lf %lf\"", &w, &h), 2);
        EXPECT_EQ(w, p->width_pt);
        EXPECT_EQ(h, p->height_pt);
        for (const std::string key : {"*PageSize ", "*PageRegion ", "*ImageableArea "})
            EXPECT_NE(text.find("\n" + key + name + "/"), std::string::npos) << key;
    }
    EXPECT_EQ(sizes, pcl_paper_count);
}

TEST(Pcxtopcl, UnreadableValueEndsThroughFatal) {
    for (const char* options : {"Resolution=200", "invert=2", "compression=fast", "x-origin=", "y-origin=1e9",
                                "media=", "scaling=", "ppi=1e5", "orientation-requested=2", "sides="})
        EXPECT_THROW(read_options(options, nullptr), fatal_error) << options;
    for (const char* copies : {"0", "-1", "32768", "3x", ""}) EXPECT_THROW(read_copies(copies), fatal_error) << copies;
    EXPECT_EQ(read_copies("1"), 1);
    EXPECT_EQ(read_copies("32767"), 32767);
}

TEST(Pcxtopcl, MissingPpdLeavesTheFilterDefaults) {
    expect_same(read_options("", "/nonexistent/queue.ppd"), defaults());
}

}  // namespace
