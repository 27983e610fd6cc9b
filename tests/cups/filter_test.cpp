// pcxtopcl run as CUPS runs a filter, without a scheduler: its standard
// output must be a reset, the copy count, exactly what dotjob writes for the
// same settings and a closing reset; standard error must hold the lines the
// scheduler reads. The options are also read in process, value by value.
#include <gtest/gtest.h>

#include <sys/stat.h>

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

// Every standard error line is one the scheduler understands.
void expect_scheduler_lines(const std::string& err) {
    for (const auto& l : lines(err)) {
        const bool known = l.rfind("DEBUG: ", 0) == 0 || l.rfind("INFO: ", 0) == 0 || l.rfind("ERROR: ", 0) == 0 ||
                           l.rfind("PAGE: ", 0) == 0;
        EXPECT_TRUE(known) << "line without a scheduler prefix: " << l;
    }
}

struct filter_run {
    testrun::result run;
    std::string expected;  // the framing around dotjob's own bytes
};

std::string framed(const std::string& dotjob_bytes, int copies) {
    std::string s =
        "\x1b"
        "E";
    if (copies > 1) s += "\x1b&l" + std::to_string(copies) + "X";
    return s + dotjob_bytes +
           "\x1b"
           "E";
}

// Prints `pcx` with dotjob and the given switches and with the filter and
// the given options, in one scratch folder.
filter_run print_both(const bytes& pcx, const std::string& options, const std::vector<std::string>& switches,
                      int copies = 1, bool from_stdin = false, const std::string& ppd = "") {
    testrun::scratch dir;
    testpcx::write_file(dir.path("pic.pcx"), pcx);
    std::vector<std::string> args{"pic.pcx", "ref.prn"};
    args.insert(args.end(), switches.begin(), switches.end());
    const testrun::result ref = testrun::dotjob(args, dir.dir);
    EXPECT_EQ(ref.status, 0) << ref.out;

    filter_run r;
    r.expected = framed(testrun::slurp(dir.path("ref.prn")), copies);
    const std::string env = ppd.empty() ? "" : "PPD='" + ppd + "' ";
    const std::string job = "'" PCXTOPCL_BIN "' 7 user pic.pcx " + std::to_string(copies) + " '" + options + "'";
    r.run = testrun::shell(env + job + (from_stdin ? " < pic.pcx" : " pic.pcx"), dir.dir);
    return r;
}

struct byte_case {
    std::string name;
    bytes (*image)();
    std::string options;
    std::vector<std::string> switches;
    int copies;
    bool from_stdin;
};

class SameBytesAsDotjob : public testing::TestWithParam<byte_case> {};

TEST_P(SameBytesAsDotjob, FramedForTheScheduler) {
    const byte_case& c = GetParam();
    const filter_run r = print_both(c.image(), c.options, c.switches, c.copies, c.from_stdin);
    EXPECT_EQ(r.run.status, 0) << r.run.err;
    EXPECT_EQ(r.run.out, r.expected);
    EXPECT_TRUE(has_line(r.run.err, "PAGE: 1 " + std::to_string(c.copies))) << r.run.err;
    EXPECT_EQ(count_prefix(r.run.err, "PAGE: "), 1) << r.run.err;
    EXPECT_EQ(count_prefix(r.run.err, "ERROR: "), 0) << r.run.err;
    EXPECT_EQ(count_prefix(r.run.err, "INFO: Printing 'pic.pcx'..."), 1) << r.run.err;
    expect_scheduler_lines(r.run.err);
}

INSTANTIATE_TEST_SUITE_P(
    Pcxtopcl, SameBytesAsDotjob,
    testing::Values(
        byte_case{"MonoDefaults", mono_image, "", {"-r300", "-c"}, 1, false},
        byte_case{"MonoCopies", mono_image, "", {"-r300", "-c"}, 4, false},
        byte_case{"MonoInvertAndOrigin",
                  mono_image,
                  "Invert x-origin=1.25 y-origin=-0.5",
                  {"-r300", "-i", "-x1.25", "-y-0.5", "-c"},
                  1,
                  false},
        byte_case{"Color16Resolution", color16_image, "Resolution=150dpi", {"-r150", "-c"}, 2, false},
        byte_case{"Color16FromStdin", color16_image, "resolution=75", {"-r75", "-c"}, 1, true},
        byte_case{"Color256FromStdin", color256_image, "RESOLUTION=600X600DPI noinvert", {"-r600", "-c"}, 3, true},
        byte_case{"Color256Invert", color256_image, "invert=true", {"-r300", "-i", "-c"}, 1, false},
        byte_case{"UnknownOptionsIgnored",
                  mono_image,
                  "finishings=3 number-up=1 job-uuid=urn:uuid:1 frob",
                  {"-r300", "-c"},
                  1,
                  false},
        byte_case{"LastOptionWins",
                  mono_image,
                  "Resolution=75dpi resolution=100dpi invert Invert=no",
                  {"-r100", "-c"},
                  1,
                  false},
        byte_case{"CompressionNone", mono_image, "Compression=none", {"-r300"}, 1, false},
        byte_case{"Compression2", color16_image, "compression=2", {"-r300", "-c2"}, 1, false},
        byte_case{"Compression3", color256_image, "COMPRESSION=3", {"-r300", "-c3"}, 1, false},
        byte_case{"CompressionAuto", mono_image, "Compression=2 Compression=Auto", {"-r300", "-c"}, 1, false},
        byte_case{"Tone", color256_image, "tone", {"-r300", "-g", "-c"}, 1, false},
        byte_case{"ToneInvertCompression3",
                  color16_image,
                  "Tone=true invert COMPRESSION=3",
                  {"-r300", "-g", "-i", "-c3"},
                  2,
                  false}),
    [](const testing::TestParamInfo<byte_case>& i) { return i.param.name; });

TEST(Pcxtopcl, QueueDefaultsFromThePpdUnlessTheJobNamesOne) {
    testrun::scratch dir;
    const std::string ppd = dir.path("queue.ppd");
    // The defaults an administrator sets with lpadmin are the PPD's Default lines.
    std::string text = testrun::slurp(PPD_FILE);
    for (auto [from, to] :
         {std::pair<std::string, std::string>{"*DefaultResolution: 300dpi", "*DefaultResolution: 150dpi"},
          {"*DefaultInvert: False", "*DefaultInvert: True"}}) {
        const std::size_t at = text.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        text.replace(at, from.size(), to);
    }
    std::FILE* f = std::fopen(ppd.c_str(), "w");
    ASSERT_TRUE(f);
    std::fputs(text.c_str(), f);
    std::fclose(f);

    filter_run r = print_both(mono_image(), "", {"-r150", "-i", "-c"}, 1, false, ppd);
    EXPECT_EQ(r.run.status, 0) << r.run.err;
    EXPECT_EQ(r.run.out, r.expected);

    r = print_both(mono_image(), "Resolution=600dpi noinvert", {"-r600", "-c"}, 1, false, ppd);
    EXPECT_EQ(r.run.status, 0) << r.run.err;
    EXPECT_EQ(r.run.out, r.expected);
}

TEST(Pcxtopcl, ShippedPpdDefaultsAreTheFilterDefaults) {
    const filter_run r = print_both(color256_image(), "", {"-r300", "-c"}, 1, false, PPD_FILE);
    EXPECT_EQ(r.run.status, 0) << r.run.err;
    EXPECT_EQ(r.run.out, r.expected);
}

// --- failures: status 1, the message after ERROR:, no page counted

struct error_case {
    std::string name;
    bytes file;       // written as pic.pcx
    std::string job;  // copies and options, quoted for the shell
    std::string image;
    std::string message;
    // What the printer got: nothing from a job that fails before its raster
    // starts; the raster ended and the closing reset from one that started.
    std::string printer;
    std::string reason = "";  // the system's, on an ERROR: line before the message
    std::string env = "";     // assignments before the command
};

// The framing of a job whose raster started at 300 dpi and sent no row.
const std::string raster_frame_only = framed("\x1b*p0x0Y\x1b*t300R\x1b*r1A\x1b*rB", 1);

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
    std::vector<std::string> errors, want;
    for (const auto& l : lines(r.err))
        if (l.rfind("ERROR: ", 0) == 0) errors.push_back(l);
    if (!c.reason.empty()) want.push_back("ERROR: " + c.reason);
    want.push_back("ERROR: " + c.message);
    EXPECT_EQ(errors, want) << r.err;
    EXPECT_EQ(count_prefix(r.err, "PAGE: "), 0) << r.err;
    expect_scheduler_lines(r.err);
    if (c.name != "PrinterFull") {
        EXPECT_EQ(r.out, c.printer);
    }
}

bytes short_header() {
    bytes b = mono_image();
    b.resize(100);
    return b;
}

bytes unsupported_image() {
    testpcx::image im = testpcx::mono(8, 1);
    im.nplanes = 3;
    im.data.assign(6, 0);
    return testpcx::encode(im);
}

bytes no_palette() {
    bytes b = color256_image();
    b.resize(200);
    return b;
}

INSTANTIATE_TEST_SUITE_P(
    Pcxtopcl, Refused,
    testing::Values(
        error_case{"Resolution200", mono_image(), "1 Resolution=200dpi", "pic.pcx",
                   "Resolution may only be 75, 100, 150, 300 or 600 dpi", ""},
        error_case{"ResolutionTwoDirections", mono_image(), "1 Resolution=300x600dpi", "pic.pcx",
                   "Resolution may only be 75, 100, 150, 300 or 600 dpi", ""},
        error_case{"ResolutionWord", mono_image(), "1 Resolution=high", "pic.pcx",
                   "Resolution may only be 75, 100, 150, 300 or 600 dpi", ""},
        error_case{"InvertMaybe", mono_image(), "1 invert=maybe", "pic.pcx", "Invert may only be true or false", ""},
        error_case{"ToneMaybe", mono_image(), "1 Tone=sometimes", "pic.pcx", "Tone may only be true or false", ""},
        error_case{"Compression4", mono_image(), "1 Compression=4", "pic.pcx",
                   "Compression may only be none, auto, 2 or 3", ""},
        error_case{"OriginWord", mono_image(), "1 x-origin=left", "pic.pcx", "x-origin must be a number of inches", ""},
        error_case{"OriginUnit", mono_image(), "1 y-origin=1in", "pic.pcx", "y-origin must be a number of inches", ""},
        error_case{"OriginTooFar", mono_image(), "1 x-origin=200", "pic.pcx", "Origin out of range", ""},
        error_case{"CopiesZero", mono_image(), "0 ''", "pic.pcx", "Copies must be a whole number from 1 to 32767", ""},
        error_case{"CopiesWord", mono_image(), "two ''", "pic.pcx", "Copies must be a whole number from 1 to 32767",
                   ""},
        error_case{"NoSuchFile", mono_image(), "1 ''", "missing.pcx", "Error opening PCX file", "",
                   "missing.pcx: No such file or directory"},
        // A folder is refused as dotjob refuses it, for the same reason.
        error_case{"Folder", mono_image(), "1 ''", "folder.pcx", "Error opening PCX file", "",
                   "folder.pcx: Is a directory"},
        error_case{"PrinterFull", mono_image(), "1 ''", "pic.pcx > /dev/full", "Error writing to printer", "",
                   "standard output: No space left on device"},
        error_case{"Empty", mono_image(), "1 ''", "empty.pcx", "Error reading PCX header", ""},
        error_case{"EmptyFromStdin", mono_image(), "1 ''", "< empty.pcx", "Error reading PCX header", ""},
        error_case{"ShortHeader", short_header(), "1 ''", "pic.pcx", "Error reading PCX header", ""},
        error_case{"ShortHeaderFromStdin", short_header(), "1 ''", "< pic.pcx", "Error reading PCX header", ""},
        error_case{"NoPalette", no_palette(), "1 ''", "pic.pcx", "Error seeking to palette", raster_frame_only,
                   "pic.pcx: Invalid argument"},
        error_case{"Unsupported", unsupported_image(), "1 ''", "pic.pcx", "Unsupported image type, skipping print!",
                   raster_frame_only},
        // Standard input is kept in a temporary file: a folder that cannot
        // hold one is named with the reason.
        error_case{"NoTemporaryFolder", mono_image(), "1 ''", "< pic.pcx", "Error opening PCX file", "",
                   "/nonexistent/tmp: No such file or directory", "TMPDIR=/nonexistent/tmp"},
        error_case{"TemporaryFolderIsAFile", mono_image(), "1 ''", "< pic.pcx", "Error opening PCX file", "",
                   "not-a-folder: Not a directory", "TMPDIR=not-a-folder"}),
    [](const testing::TestParamInfo<error_case>& i) { return i.param.name; });

// The settings in effect, as the scheduler's log shows them: each in its own
// words, compression too.
TEST(Pcxtopcl, DebugLineNamesEverySetting) {
    const struct {
        std::string options, line;
    } cases[] = {
        {"", "DEBUG: pcxtopcl: 300 dpi, origin 0,0, invert off, tone off, compression auto, 2 copies"},
        {"Compression=none Tone Invert x-origin=1",
         "DEBUG: pcxtopcl: 300 dpi, origin 300,0, invert on, tone on, compression none, 2 copies"},
        {"Compression=2 Resolution=600dpi",
         "DEBUG: pcxtopcl: 600 dpi, origin 0,0, invert off, tone off, compression 2, 2 copies"},
        {"Compression=3", "DEBUG: pcxtopcl: 300 dpi, origin 0,0, invert off, tone off, compression 3, 2 copies"},
    };
    for (const auto& c : cases) {
        const filter_run r = print_both(mono_image(), c.options, {}, 2);
        EXPECT_TRUE(has_line(r.run.err, c.line)) << r.run.err;
    }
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

struct option_case {
    std::string options;
    print_settings want;
};

print_settings settings(std::int16_t res, bool inv, bool tone, int comp, std::int16_t x, std::int16_t y) {
    print_settings s;
    s.resolution = res;
    s.invert = inv;
    s.tone = tone;
    s.compression = comp;
    s.x_origin = x;
    s.y_origin = y;
    return s;
}

class ReadOptions : public testing::TestWithParam<option_case> {};

TEST_P(ReadOptions, Values) {
    const print_settings got = read_options(GetParam().options.c_str(), nullptr);
    const print_settings& want = GetParam().want;
    EXPECT_EQ(got.resolution, want.resolution);
    EXPECT_EQ(got.invert, want.invert);
    EXPECT_EQ(got.tone, want.tone);
    EXPECT_EQ(got.compression, want.compression);
    EXPECT_EQ(got.x_origin, want.x_origin);
    EXPECT_EQ(got.y_origin, want.y_origin);
}

INSTANTIATE_TEST_SUITE_P(
    Pcxtopcl, ReadOptions,
    testing::Values(option_case{"", settings(300, false, false, -1, 0, 0)},
                    option_case{"Resolution=600", settings(600, false, false, -1, 0, 0)},
                    option_case{"resolution=100dpi", settings(100, false, false, -1, 0, 0)},
                    option_case{"Resolution=150x150dpi", settings(150, false, false, -1, 0, 0)},
                    option_case{"tone", settings(300, false, true, -1, 0, 0)},
                    option_case{"tone notone", settings(300, false, false, -1, 0, 0)},
                    option_case{"Tone=True invert=ON", settings(300, true, true, -1, 0, 0)},
                    option_case{"Invert=1 tone=0", settings(300, true, false, -1, 0, 0)},
                    option_case{"compression=none", settings(300, false, false, 0, 0, 0)},
                    option_case{"Compression=Auto", settings(300, false, false, -1, 0, 0)},
                    option_case{"Compression=2", settings(300, false, false, 2, 0, 0)},
                    option_case{"COMPRESSION=3", settings(300, false, false, 3, 0, 0)},
                    option_case{"x-origin=1 y-origin=0.5", settings(300, false, false, -1, 300, 150)},
                    option_case{"x-origin=-1 Y-ORIGIN=2.25", settings(300, false, false, -1, -299, 675)},
                    option_case{"media=a4 sides=one-sided", settings(300, false, false, -1, 0, 0)}));

TEST(Pcxtopcl, UnreadableValueEndsThroughFatal) {
    for (const char* options : {"Resolution=200", "invert=2", "compression=fast", "x-origin=", "y-origin=1e9"})
        EXPECT_THROW(read_options(options, nullptr), fatal_error) << options;
    for (const char* copies : {"0", "-1", "32768", "3x", ""}) EXPECT_THROW(read_copies(copies), fatal_error) << copies;
    EXPECT_EQ(read_copies("1"), 1);
    EXPECT_EQ(read_copies("32767"), 32767);
}

TEST(Pcxtopcl, MissingPpdLeavesTheFilterDefaults) {
    const print_settings s = read_options("", "/nonexistent/queue.ppd");
    EXPECT_EQ(s.resolution, 300);
    EXPECT_FALSE(s.invert);
}

}  // namespace
