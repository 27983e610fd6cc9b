// dotjob-app end to end: one server on localhost (a free port, a spool,
// state and log of its own under a scratch folder, stopped by its pid),
// printers added with file: devices only, jobs sent with the app's own
// submit and with ipptool, and the printer data read back: compared byte for
// byte with what dotjob writes for the same settings, or drawn by dotview and
// held against the picture's darkness. Nothing here loads /addprinter or
// asks for devices; nothing listens anywhere but on the loopback.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../dotview/dotview_test.h"
#include "app_server.h"
#include "darkness.h"
#include "pcx_writer.h"

namespace {

using namespace testapp;

// The paths come from macros fixed at compile time, so the tests look for none of these programs
// on PATH. RASTER_FILE_BIN, further down, is pasted between string literals and so has to be a
// literal itself.
const std::string app = DOTJOB_APP_BIN;
const std::string dotjob = DOTJOB_BIN;
const std::string dotview = DOTVIEW_BIN;
const std::string ipp_dir = IPP_DIR;
const char* const magick = "/usr/bin/convert";

// The server and its printers, for the whole program.
server srv{app};

ran app_cmd(const std::string& sub, const std::string& target, const std::string& args) {
    return srv.app_cmd(sub, target, args);
}
void start_server() { srv.start(); }
// Hands back the raw wait status, not an exit code: the restart test takes it apart with WIFEXITED
// and WEXITSTATUS.
int stop_server() { return srv.stop(); }

// Brings the one server up before the first test and down after the last. The tests share its two
// printers, its log and the work folder, so each test needs file names of its own there.
class server_env : public ::testing::Environment {
  public:
    // The order matters: the folders come first because the server and its printers write into
    // them, then the port, then the server, and the printers last because they are added by asking
    // the running server. A failed ASSERT leaves SetUp at that point.
    void SetUp() override {
        srv.dir = make_scratch("dotjob-app-test");
        ASSERT_FALSE(srv.dir.empty());
        for (const char* d : {"spool", "home", "tmp", "out-laser", "out-laser4", "work"})
            fs::create_directories(srv.dir / d);
        srv.port = free_port();
        start_server();
        // Adding a printer needs a server that already answers; on failure the server's stderr is
        // shown, as there is no job or printer to ask yet.
        ASSERT_TRUE(answers(srv.port)) << slurp(srv.dir / "server.err");
        // Two drivers, so that the cases can cover both the PCL 5e and the PCL 4 printer. Each
        // prints into a place of its own, where the tests look for JOBNAME.prn.
        for (const auto& [name, driver] : {std::pair{"laser", "generic_pcl5e"}, std::pair{"laser4", "pcl4_laser"}}) {
            const ran r = app_cmd(
                "add", srv.system_uri(),
                std::string("-d ") + name + " -m " + driver + " -v " + quote("file://" + srv.out(name).string()));
            ASSERT_EQ(r.status, 0) << r.out;
        }
    }
    void TearDown() override {
        // The server has to be gone before its folder is removed, or it could still be writing
        // there.
        stop_server();
        // Kept on failure for whoever reads the log.
        if (!::testing::UnitTest::GetInstance()->Passed()) {
            std::printf("scratch kept: %s\n", srv.dir.c_str());
            return;
        }
        // With an error_code, remove_all reports trouble instead of throwing, so a leftover file
        // does not turn a passing run into a failing one.
        std::error_code ec;
        fs::remove_all(srv.dir, ec);
    }
};

// This runs while globals are initialised, before main starts the tests. GoogleTest owns the
// environment from here on and deletes it, so it must not be deleted here. Being defined after srv
// in the same file, it also finds that object already built.
const auto* const env = ::testing::AddGlobalTestEnvironment(new server_env);

// Fills in the folder of the .test files. The call has to be qualified, because inside this
// unnamed namespace the wrapper hides testapp's function of the same name.
std::string ipptool(const std::string& uri, const std::string& file, const std::map<std::string, std::string>& vars) {
    return testapp::ipptool(ipp_dir, uri, file, vars);
}

struct job_end {
    std::string state, reasons, message;
};

// Waits for the job to end, a minute at most.
job_end wait_job(const std::string& printer, const std::string& id) {
    job_end e;
    // Reaching the deadline raises no failure here: the caller gets the last state seen, such as
    // "processing", and its own comparison with the expected state fails.
    const auto deadline = clock_type::now() + 60s;
    while (clock_type::now() < deadline) {
        const std::string t = ipptool(srv.uri(printer), "job.test", {{"jobid", id}});
        e = {display(t, "job-state"), display(t, "job-state-reasons"), display(t, "job-state-message")};
        // These are the three final job states of IPP; in the others the job can still move, so
        // polling goes on.
        if (e.state == "completed" || e.state == "aborted" || e.state == "canceled") break;
        std::this_thread::sleep_for(50ms);
    }
    return e;
}

// Waits, a minute at most, until the printer is idle and holds no new jobs.
void wait_open(const std::string& printer) {
    const auto deadline = clock_type::now() + 60s;
    while (clock_type::now() < deadline) {
        const std::string t = ipptool(srv.uri(printer), "printer.test", {});
        // Both have to hold: an idle printer may still give a reason for not taking new jobs.
        if (display(t, "printer-state") == "idle" && display(t, "printer-state-reasons") == "none") return;
        std::this_thread::sleep_for(100ms);
    }
    // A non-fatal failure: the caller goes on and sends its job all the same, and the test is
    // already marked as failed.
    ADD_FAILURE() << printer << " never came back to idle with new jobs taken";
}

// Submits with the app's submit; the job's id.
std::string submit(const std::string& printer, const fs::path& file, const std::string& options) {
    const ran r = app_cmd("submit", srv.uri(printer), options + " " + quote(file.string()));
    // EXPECT and not ASSERT, since ASSERT can only be used in functions returning void. After a
    // failed submit the first line of the error text is returned as if it were an id, and waiting
    // for that job then fails too.
    EXPECT_EQ(r.status, 0) << r.out;
    return first_line(r.out);
}

fs::path work(const std::string& name) { return srv.dir / "work" / name; }

// What dotjob writes for the same settings.
std::string cli_bytes(const fs::path& image, const std::string& switches) {
    // The whole image name is kept in front of the suffix, so burst.pcx gives burst.pcx.cli.prn
    // and no image is overwritten. A second call for the same image replaces the first result,
    // which is why the bytes are returned and not the path.
    const fs::path out = work(image.filename().string() + ".cli.prn");
    const ran r = sh(quote(dotjob) + " " + quote(image.string()) + " " + quote(out.string()) + " " + switches);
    EXPECT_EQ(r.status, 0) << r.out;
    return slurp(out);
}

// The command goes to the shell unquoted, so it may hold pipes, && and redirections, and it names
// files relative to the work folder. For a pipe only the last program's status counts. A failed
// ASSERT leaves this helper alone; the calling test runs on with the file missing.
void make(const std::string& cmd) {
    ASSERT_EQ(sh("cd " + quote((srv.dir / "work").string()) + " && " + cmd).status, 0) << cmd;
}

// --- the server itself -----------------------------------------------------

TEST(Server, ListensOnTheLoopbackOnlyAndSendsNothingElsewhere) {
    // The comma after the number ends the match: without it pid 123 would also pick up the sockets
    // of pid 1234.
    const ran tcp = sh("ss -Hltnp | grep 'pid=" + std::to_string(srv.pid) + ",'");
    // Without this check an empty listing would pass the loop below without looking at anything.
    ASSERT_FALSE(tcp.out.empty()) << "no TCP listener";
    std::istringstream lines(tcp.out);
    // The space before the address ties the match to the start of a column, so the loopback
    // address must stand there whole and not as the tail of another one.
    for (std::string line; std::getline(lines, line);)
        EXPECT_TRUE(line.find(" 127.0.0.1:") != std::string::npos || line.find(" [::1]:") != std::string::npos) << line;
    // Here -a replaces -l, so that connected UDP sockets are listed as well as unconnected ones.
    EXPECT_EQ(sh("ss -Huanp | grep 'pid=" + std::to_string(srv.pid) + ",'").out, "") << "a UDP socket (DNS-SD, SNMP)";
    const std::string log = srv.log();
    EXPECT_EQ(log.find("Registering DNS-SD"), std::string::npos);
    EXPECT_EQ(log.find("GET /addprinter"), std::string::npos);
}

// One call of the app with the exit status and a piece of text it must give. An empty text is
// found in any output, so such a case, like Jobs, checks the status alone.
struct subcommand_case {
    const char* name;
    const char* sub;
    bool system;  // the system's URI, else laser's
    const char* args;
    int status;
    const char* has;
};

class Subcommands : public ::testing::TestWithParam<subcommand_case> {};

TEST_P(Subcommands, AnswerAsTheFrameworkDoes) {
    const subcommand_case& c = GetParam();
    // The output is expected in r.out whether the command succeeds or not; the refused subcommands
    // are recognised by their text there.
    const ran r = app_cmd(c.sub, c.system ? srv.system_uri() : srv.uri("laser"), c.args);
    EXPECT_EQ(r.status, c.status) << r.out;
    EXPECT_NE(r.out.find(c.has), std::string::npos) << r.out;
}

// "unning" leaves out the first letter, so the case holds for both "Running" and "running". The
// printer looked for is laser4, because "laser" would be found inside that name as well.
const subcommand_case subcommands[] = {
    {"Printers", "printers", true, "", 0, "laser4"},
    {"Drivers", "drivers", true, "", 0, "pcl4_laser"},
    {"DriversNameTheModel", "drivers", true, "", 0, "Generic PCL 5e Laser"},
    {"Status", "status", true, "", 0, "unning"},
    {"OptionsListMedia", "options", false, "", 0, "media=na_letter_8.5x11in"},
    {"OptionsListResolutions", "options", false, "", 0, "printer-resolution=300dpi"},
    {"Jobs", "jobs", false, "", 0, ""},
    {"DevicesRefused", "devices", true, "", 1, "not offered"},
    {"AutoaddRefused", "autoadd", true, "", 1, "not offered"},
    {"AddNeedsAnExistingPath", "add", true, "-d nowhere -m pcl4_laser -v file:///nonexistent/folder/x.prn", 1, ""},
};
// The case's name becomes part of the test's name, so it must be unique in the table and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Server, Subcommands, ::testing::ValuesIn(subcommands),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(Server, HelpListsEverySubcommandItOffers) {
    const ran r = sh(quote(app) + " --help");
    // The two spaces in front and the one behind make this a match of the whole word: a bare "add
    // " would also be found in "autoadd ".
    for (const char* s : {"add", "cancel", "delete", "drivers", "jobs", "options", "printers", "server", "shutdown",
                          "status", "submit"})
        EXPECT_NE(r.out.find("  " + std::string(s) + " "), std::string::npos) << s;
    EXPECT_EQ(r.out.find("  devices "), std::string::npos);
}

struct attributes_case {
    const char* printer;
    const char* model;
    const char* sides;
};

class Attributes : public ::testing::TestWithParam<attributes_case> {};

TEST_P(Attributes, AreThoseOfAnIppEverywherePrinterThatTakesPcx) {
    const attributes_case& c = GetParam();
    const std::string t = ipptool(srv.uri(c.printer), "attributes.test", {{"model", c.model}, {"sides", c.sides}});
    // Both checks are needed: output without any result, for instance when the request could not
    // be made, holds no [FAIL] either.
    EXPECT_NE(t.find("[PASS]"), std::string::npos) << t;
    EXPECT_EQ(t.find("[FAIL]"), std::string::npos) << t;
    const std::string v = ipptool(srv.uri(c.printer), "validate.test", {});
    EXPECT_EQ(v.find("[FAIL]"), std::string::npos) << v;
}

INSTANTIATE_TEST_SUITE_P(Server, Attributes,
                         ::testing::Values(attributes_case{"laser", "Generic PCL 5e Laser", "two-sided-long-edge"},
                                           attributes_case{"laser4", "Generic PCL 4 Laser", "one-sided"}),
                         [](const auto& p) { return std::string(p.param.printer); });

// --- PCX and DCX: the CLI's bytes ------------------------------------------

struct bytes_case {
    // Names the test and also its files: Defaults makes work/Defaults.pcx, and the printer's
    // output is read from Defaults.pcx.prn. Two cases with one name would overwrite each other's
    // files.
    const char* name;
    const char* printer;
    bool ipp;             // by ipptool's Print-Job, else the app's submit
    const char* image;    // how work/NAME.pcx is made
    const char* options;  // submit's -o, or print.test's variables
    const char* cli;      // dotjob's switches for the same settings
    int tray;             // the paper source the framework chose (ESC&l#H), which dotjob never sends; 0: none
};

// The picture is built into ImageMagick, so no image file is needed. The command stops short of
// the output name, which the test appends.
const char* const photo = "/usr/bin/convert rose: -resize 300% -type TrueColor";

class PcxBytes : public ::testing::TestWithParam<bytes_case> {};

TEST_P(PcxBytes, AreTheCommandLinesForTheSameSettings) {
    const bytes_case& c = GetParam();
    const std::string file = std::string(c.name) + ".pcx";
    make(std::string(c.image) + " " + file);
    std::string id;
    if (c.ipp) {
        // These three are set by the test itself; the job name matters, because the output file is
        // looked up under it further down.
        std::map<std::string, std::string> vars = {
            {"filename", work(file).string()}, {"format", "image/x-pcx"}, {"jobname", file}};
        std::istringstream words(c.options);
        // Each word is split at its first '=': "scaling=fit" sets vars["scaling"] to "fit". Values
        // therefore cannot hold spaces. A word without '=' would become both key and value, since
        // npos + 1 wraps to 0.
        for (std::string w; words >> w;) vars[w.substr(0, w.find('='))] = w.substr(w.find('=') + 1);
        id = display(ipptool(srv.uri(c.printer), "print.test", vars), "job-id");
    } else {
        id = submit(c.printer, work(file), c.options);
    }
    ASSERT_FALSE(id.empty());
    const job_end e = wait_job(c.printer, id);
    // The output is read only after the job has completed; earlier the file could be missing or
    // half written.
    ASSERT_EQ(e.state, "completed") << e.message;
    const std::string got = slurp(srv.out(c.printer) / (file + ".prn"));
    std::string want = cli_bytes(work(file), c.cli);
    ASSERT_FALSE(want.empty());
    // The tray holding the job's paper, just after the page size.
    if (c.tray) want.insert(want.find('A', 2) + 1, "\x1b&l" + std::to_string(c.tray) + "H");
    // Compared inside EXPECT_TRUE so that a failure prints the two sizes and not pages of binary
    // data.
    EXPECT_TRUE(got == want) << got.size() << " bytes from the app, " << want.size() << " from dotjob";
}

// ipptool's cases give every attribute of print.test.
const bytes_case pcx_bytes[] = {
    {"Defaults", "laser", false, photo, "", "-g -r600 -c -pletter", 0},
    {"SubmitA4FitLandscape", "laser", false, photo,
     "-o media=iso_a4_210x297mm -o print-scaling=fit -o orientation-requested=4 -o printer-resolution=300dpi "
     "-o dotjob-compression=packbits -o dotjob-invert=true",
     "-g -i -r300 -c2 -pa4 -sfit -olandscape", 4},
    {"SubmitLegalNoneTopLeftClassic", "laser", false, "/usr/bin/convert rose: -type Palette",
     "-o media=na_legal_8.5x14in -o print-scaling=none -o dotjob-position=top-left -o dotjob-tone=false "
     "-o dotjob-compression=none",
     "-r600 -c0 -plegal -snone -atop-left", 0},
    {"IppEnvelopeDeltaRowReverse", "laser", true, "/usr/bin/convert rose: -resize 200% -type Grayscale",
     "media=na_number-10_4.125x9.5in scaling=fill orientation=5 resolution=600dpi tone=true invert=false "
     "compression=delta-row position=bottom",
     "-g -r600 -c3 -pcom10 -sfill -oreverse-landscape -abottom", 6},
    {"IppA5Portrait", "laser", true, photo,
     "media=iso_a5_148x210mm scaling=auto orientation=3 resolution=300dpi tone=true invert=false compression=auto "
     "position=center",
     "-g -r300 -c -pa5 -sauto -oportrait", 0},
    {"Pcl4Executive150", "laser4", false, photo, "-o media=na_executive_7.25x10.5in -o printer-resolution=150dpi",
     "-g -r150 -c2 -pexecutive", 0},
    {"Pcl4IppMonarch75", "laser4", true, "/usr/bin/convert rose: -resize 200% -type Palette",
     "media=na_monarch_3.875x7.5in scaling=fit orientation=3 resolution=75dpi tone=false invert=true "
     "compression=none position=right",
     "-r75 -c0 -i -pmonarch -sfit -oportrait -aright", 0},
};
INSTANTIATE_TEST_SUITE_P(App, PcxBytes, ::testing::ValuesIn(pcx_bytes),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(Dcx, PrintsEveryPageAsTheCommandLineDoes) {
    // The three pages differ in size and in colour type, so a page printed with the layout or
    // palette handling of its neighbour would not go unnoticed. The dcx: prefix makes ImageMagick
    // pack them into one file.
    make(std::string(magick) + " rose: -type TrueColor r1.pcx && " + magick +
         " -size 200x300 gradient:white-black -type Grayscale r2.pcx && " + magick +
         " -size 400x100 xc:white -fill black -draw 'rectangle 20,20 380,80' -type Bilevel r3.pcx && " + magick +
         " r1.pcx r2.pcx r3.pcx dcx:three.dcx");
    // By its first bytes: the app's submit sends no format.
    const std::string id = submit("laser", work("three.dcx"), "-o printer-resolution=300dpi");
    ASSERT_EQ(wait_job("laser", id).state, "completed");
    const fs::path out = srv.out("laser") / "three.dcx.prn";
    EXPECT_TRUE(slurp(out) == cli_bytes(work("three.dcx"), "-g -r300 -c -pletter"));
    const ran info = sh(quote(dotview) + " --info " + quote(out.string()));
    // Equal bytes would not show a page that both programs drop. Finding page 3 but no page 4, and
    // no page without ink, settles the count independently of the comparison above.
    EXPECT_NE(info.out.find("page=3 paper=letter"), std::string::npos) << info.out;
    EXPECT_EQ(info.out.find("page=4"), std::string::npos) << info.out;
    EXPECT_EQ(info.out.find("ink=none"), std::string::npos) << info.out;
}

// --- damaged images -----------------------------------------------------------

struct damaged_case {
    // Picks the damage in the test body by comparing the text, so a renamed case would send an
    // undamaged picture.
    const char* name;
    const char* file;
    const char* format;  // ipptool's document-format
    const char* message;
};

class Damaged : public ::testing::TestWithParam<damaged_case> {};

TEST_P(Damaged, AbortTheJobWithTheProgramsMessageAndTheNextPrints) {
    const damaged_case& c = GetParam();
    testpcx::image im = testpcx::mono(64, 32);
    testpcx::bytes b = testpcx::encode(im);
    if (std::string(c.name) == "WindowEmpty") b = testpcx::encode(testpcx::bounds(im, 40, 8, 0, 31));
    // A PCX header is 128 bytes long, so 60 bytes end in the middle of it. This case is sent as
    // application/octet-stream, which says nothing about the kind of file.
    if (std::string(c.name) == "HeaderCut") b.resize(60);
    testpcx::write_file(work(c.file).string(), b);
    const std::string t = ipptool(srv.uri("laser"), "print.test",
                                  {{"filename", work(c.file).string()},
                                   {"format", c.format},
                                   {"jobname", c.file},
                                   {"media", "na_letter_8.5x11in"},
                                   {"scaling", "auto"},
                                   {"orientation", "3"},
                                   {"resolution", "300dpi"},
                                   {"tone", "true"},
                                   {"invert", "false"},
                                   {"compression", "auto"},
                                   {"position", "center"}});
    const job_end e = wait_job("laser", display(t, "job-id"));
    EXPECT_EQ(e.state, "aborted");
    // The message must match exactly, not just contain the text, so a change of wording in the
    // program has to be made in the table too.
    EXPECT_EQ(e.message, c.message);
    EXPECT_NE(e.reasons.find("document-format-error"), std::string::npos) << e.reasons;
    // The device got nothing, or a page that ends.
    const std::string after = std::string(c.name) + "-after.pcx";
    // An undamaged picture under a name of its own: it must print on the same printer, which shows
    // that the aborted job did not leave the queue stuck.
    testpcx::write_file(work(after).string(), testpcx::encode(testpcx::mono(64, 32)));
    EXPECT_EQ(wait_job("laser", submit("laser", work(after), "")).state, "completed");
    EXPECT_TRUE(srv.alive());
}

const damaged_case damaged[] = {
    {"WindowEmpty", "window-empty.pcx", "image/x-pcx", "Invalid PCX header"},
    {"HeaderCut", "header-cut.pcx", "application/octet-stream", "Error reading PCX header"},
};
INSTANTIATE_TEST_SUITE_P(App, Damaged, ::testing::ValuesIn(damaged),
                         [](const auto& p) { return std::string(p.param.name); });

// --- pictures through the framework's raster path ----------------------------

// The page of the job drawn by dotview, cut to its ink box: a frame of black
// around every picture makes that box the picture's.
std::vector<testtone::bytes> printed_rows(const fs::path& job, int& w, int& h) {
    const fs::path png = work(job.filename().string() + ".png");
    const ran r = sh(quote(dotview) + " " + quote(job.string()) + " " + quote(png.string()));
    EXPECT_EQ(r.status, 0) << r.out;
    const dvtest::bitmap page = dvtest::read_png(png.string());
    dvtest::extent_box box;
    // The page's outermost row and column on each side are left out, so a mark on the very edge
    // cannot stretch the box.
    for (int y = 1; y < page.height - 1; ++y)
        for (int x = 1; x < page.width - 1; ++x)
            if (page.at(x, y)) box.add(x, y);
    // x1 and y1 lie one past the last ink: ink in columns 600 to 919 gives x0 = 600, x1 = 920 and
    // a width of 320.
    w = box.x1 - box.x0;
    h = box.y1 - box.y0;
    std::vector<testtone::bytes> rows;
    for (int y = box.y0; y < box.y1; ++y) {
        // Rows are packed eight pixels to a byte, leftmost pixel in the highest bit, with the
        // width rounded up to whole bytes: 320 pixels take 40 bytes. Pixel 10 goes to byte 1 as
        // 0x80 >> 2, which is 0x20.
        testtone::bytes row(static_cast<std::size_t>((w + 7) / 8), 0);
        for (int x = 0; x < w; ++x)
            if (page.at(box.x0 + x, y))
                row[static_cast<std::size_t>(x / 8)] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
        rows.push_back(row);
    }
    return rows;
}

// A picture file and the grey map it is measured against. The reference is made by the netpbm
// tools and not by ImageMagick or the app, so an error in reading the file is not repeated on both
// sides.
struct picture_case {
    const char* name;
    const char* make;       // work/NAME from work/picture.png
    const char* reference;  // work/NAME.pgm as another decoder reads it
    const char* format;     // empty: the app's submit
};

class Pictures : public ::testing::TestWithParam<picture_case> {};

TEST_P(Pictures, PrintAsDarkAsTheyLook) {
    const picture_case& c = GetParam();
    // Grey only, so that no colour weights stand between the picture and its
    // page; 300 pixels an inch, printed one dot a pixel.
    make(std::string(magick) +
         " -size 316x236 gradient:white-black -fill gray70 -draw 'circle 80,120 80,40' -fill gray20 -draw "
         "'rectangle 180,30 290,110' -bordercolor black -border 2 -colorspace Gray -depth 8 -units PixelsPerInch "
         "-density 300 "
         "picture.png");
    // The order counts: this command works from the picture.png just made, and the reference
    // command may read the file made here. For the PNG case it is the shell's "true", as the
    // picture already exists.
    make(c.make);
    make(c.reference);
    std::string id;
    // Tests the first character: an empty format means the app's submit, any other goes out
    // through stream.test.
    if (*c.format) {
        // A stream is taken only while the printer is idle with its gate open.
        wait_open("laser");
        id = display(ipptool(srv.uri("laser"), "stream.test",
                             {{"filename", work(c.name).string()}, {"format", c.format}, {"jobname", c.name}}),
                     "job-id");
    } else {
        // No scaling, portrait and the picture's own 300 dpi keep one pixel on one dot, so the
        // size and the blocks can be compared directly. The raster streams get none of these
        // options, since their page is already laid out at 300 dpi.
        id = submit("laser", work(c.name),
                    "-o print-scaling=none -o orientation-requested=3 -o printer-resolution=300dpi");
    }
    ASSERT_FALSE(id.empty());
    ASSERT_EQ(wait_job("laser", id).state, "completed");
    int w = 0, h = 0;
    const auto rows = printed_rows(srv.out("laser") / (std::string(c.name) + ".prn"), w, h);
    const testtone::grey_map want = testtone::read_pgm(slurp(work(std::string(c.name) + ".pgm")));
    // Sizes come first and are fatal, since the darkness comparison only makes sense with picture
    // and page lying pixel on pixel. The source is 316 by 236 with a border of 2 on each side, so
    // 320 by 240 is expected.
    ASSERT_EQ(w, want.width);
    ASSERT_EQ(h, want.height);
    const testtone::block_error e = testtone::compare(want, rows, false);
    // A printed page is black dots standing for greys, so single pixels cannot match; what is
    // bounded is the mean error that compare finds over blocks.
    EXPECT_LE(e.mean, 0.02) << e.describe();
}

// The JPEG's reference is decoded from the JPEG itself, so its compression loss counts on both
// sides. The raster files are written from picture.pgm, so a copy of that map serves as their
// reference.
const picture_case pictures[] = {
    {"picture.png", "true", "pngtopnm picture.png | ppmtopgm > picture.png.pgm", ""},
    {"picture.jpg", "/usr/bin/convert picture.png -quality 92 -units PixelsPerInch -density 300 picture.jpg",
     "jpegtopnm picture.jpg 2>/dev/null | ppmtopgm > picture.jpg.pgm", ""},
    // A raster stream sent while the printer is idle: a letter page at
    // 300 dpi with the picture on it.
    {"picture.pwg", "pngtopnm picture.png | ppmtopgm > picture.pgm && " RASTER_FILE_BIN " pwg picture.pgm picture.pwg",
     "cp picture.pgm picture.pwg.pgm", "image/pwg-raster"},
    {"picture.urf", "pngtopnm picture.png | ppmtopgm > picture.pgm && " RASTER_FILE_BIN " urf picture.pgm picture.urf",
     "cp picture.pgm picture.urf.pgm", "image/urf"},
};
INSTANTIATE_TEST_SUITE_P(Raster, Pictures, ::testing::ValuesIn(pictures), [](const auto& p) {
    // A test name may not hold a dot, so only the part behind it is used: picture.png becomes png.
    std::string n = p.param.name;
    return n.substr(n.find('.') + 1);
});

// --- many at once, and a cancel -----------------------------------------------

TEST(Queue, TwentyJobsAtOnceEachPrintOnceWithTheirBytes) {
    make(std::string(magick) + " rose: -type TrueColor burst.pcx");
    const std::string want = cli_bytes(work("burst.pcx"), "-g -r600 -c -pletter");
    // Only the submit runs in the background; the copy before it is finished by then. Each job
    // gets its own file and so its own output name. Errors go to the .id file along with the id.
    std::string cmd = "cd " + quote((srv.dir / "work").string()) +
                      " && for i in $(seq 1 20); do cp burst.pcx b$i.pcx; " + quote(app) + " submit -u " +
                      quote(srv.uri("laser")) + " b$i.pcx > b$i.id 2>&1 & done; wait";
    // A plain wait exits with 0 whatever the background jobs did, so this says nothing about the
    // submits. A failed one shows in the loop below, where its .id file holds no usable job id.
    ASSERT_EQ(sh(cmd).status, 0);
    for (int i = 1; i <= 20; ++i) {
        const std::string n = "b" + std::to_string(i);
        const std::string id = first_line(slurp(work(n + ".id")));
        EXPECT_EQ(wait_job("laser", id).state, "completed") << n;
        EXPECT_TRUE(slurp(srv.out("laser") / (n + ".pcx.prn")) == want) << n;
    }
    const std::string log = srv.log();
    // Matching bytes alone would not reveal a job that was started twice and wrote the same file
    // again, so the log is searched for it.
    EXPECT_EQ(log.find("The job was begun again"), std::string::npos);
}

TEST(Queue, ACancelWhilePrintingEndsTheDevicesPageAndTheServerGoesOn) {
    // Forty pages, each laid out and dithered from 800 × 1000 pixels at 600 dpi.
    make(std::string(magick) +
         " -size 800x1000 xc:white -fill gray50 -draw 'rectangle 100,100 700,900' -type TrueColor page.pcx && " +
         magick + " $(for i in $(seq 40); do echo page.pcx; done) dcx:long.dcx");
    const std::string id = submit("laser", work("long.dcx"), "-o print-scaling=fit");
    // The loop below gives up after 30 seconds and the cancel is then sent anyway. Waiting for
    // 200000 bytes on the device makes sure the cancel meets a job in the middle of printing and
    // not one still in the queue.
    const auto deadline = clock_type::now() + 30s;
    const fs::path out = srv.out("laser") / "long.dcx.prn";
    // Printing: the first pages are on the device.
    while (clock_type::now() < deadline && (!fs::exists(out) || fs::file_size(out) < 200000))
        std::this_thread::sleep_for(10ms);
    ASSERT_EQ(app_cmd("cancel", srv.uri("laser"), "-j " + id).status, 0);
    const job_end e = wait_job("laser", id);
    EXPECT_EQ(e.state, "canceled");
    EXPECT_TRUE(srv.alive());
    // Read only after the job has ended, because the closing sequences are written after the
    // cancel.
    const std::string bytes = slurp(out);
    // The reset is written as two literals because E is a hex digit: "\x1bE" would be read as one
    // escape with the value 0x1BE. The '*' in the other string ends its escape by itself.
    const std::string end_raster = "\x1b*rB", reset =
                                                  "\x1b"
                                                  "E";
    // Guards the substr below: with fewer than two bytes, size() - 2 would wrap to a huge position
    // and substr would throw.
    ASSERT_GE(bytes.size(), 8u);
    EXPECT_EQ(bytes.substr(bytes.size() - 2), reset);
    EXPECT_NE(bytes.rfind(end_raster), std::string::npos);
    const ran info = sh(quote(dotview) + " --info " + quote(out.string()));
    EXPECT_EQ(info.status, 0) << info.out;
    // Shows that the cancel really cut the job short; without it a job that finished all its pages
    // could pass the checks on the ending.
    EXPECT_EQ(info.out.find("page=40 "), std::string::npos) << "all forty pages printed before the cancel";
    testpcx::write_file(work("after-cancel.pcx").string(), testpcx::encode(testpcx::mono(64, 32)));
    EXPECT_EQ(wait_job("laser", submit("laser", work("after-cancel.pcx"), "")).state, "completed");
}

// --- a restart ----------------------------------------------------------------

TEST(Server, KeepsItsPrintersAcrossARestartAndDeletesOne) {
    // A third printer just for deletion, so that laser and laser4 stay for the other tests. It
    // prints to /dev/null and needs no folder.
    ASSERT_EQ(app_cmd("add", srv.system_uri(), "-d gone -m pcl4_laser -v file:///dev/null").status, 0);
    // SIGTERM ends the server at once, with its state saved.
    const int st = stop_server();
    // WEXITSTATUS means something only if the process exited by itself, so WIFEXITED is asked
    // first; a server killed by the signal fails here.
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << st;
    start_server();
    ASSERT_TRUE(answers(srv.port));
    const ran listed = app_cmd("printers", srv.system_uri(), "");
    // The line end is part of the match, since "laser" alone would be found in "laser4".
    for (const char* p : {"laser\n", "laser4\n", "gone\n"})
        EXPECT_NE(listed.out.find(p), std::string::npos) << listed.out;
    // PAPPL 1.3.1 gives a printer added since the server started printer-id
    // 0, so the main loop's delete finds it only after a restart.
    const ran deleted = app_cmd("delete", srv.uri("gone"), "-d gone");
    EXPECT_EQ(deleted.status, 0) << deleted.out;
    EXPECT_EQ(app_cmd("printers", srv.system_uri(), "").out.find("gone"), std::string::npos);
    testpcx::write_file(work("after-restart.pcx").string(), testpcx::encode(testpcx::mono(64, 32)));
    EXPECT_EQ(wait_job("laser", submit("laser", work("after-restart.pcx"), "")).state, "completed");
}

// --- the web pages, as Chromium shows them ------------------------------------

std::string chromium() {
    // The program goes by either name depending on the system. An empty result means neither was
    // found, and the web test is then skipped and not failed.
    const ran r = sh("command -v chromium || command -v chromium-browser");
    return r.status == 0 ? first_line(r.out) : "";
}

TEST(Web, StatusAndPrinterPagesShowThePrintersAndTheirJobs) {
    const std::string browser = chromium();
    if (browser.empty()) GTEST_SKIP() << "chromium is not on PATH (bash .ci/deps installs it)";
    testpcx::write_file(work("web-job.pcx").string(), testpcx::encode(testpcx::mono(64, 32)));
    // The job has to be finished before the pages are fetched, since the printer's page is
    // expected to show "Completed at" for it.
    ASSERT_EQ(wait_job("laser", submit("laser", work("web-job.pcx"), "")).state, "completed");
    struct page {
        const char* path;
        const char* name;
        std::vector<std::string> text;
    };
    const page pages[] = {
        {"/", "status", {"laser4", "Generic PCL 5e Laser", "prints PCX images on PCL lasers"}},
        {"/laser/", "printer", {"Generic PCL 5e Laser", "Idle", "web-job.pcx", "Completed at"}},
    };
    for (const page& p : pages) {
        // A profile for each page, with HOME pointing there as well, keeps the browser away from
        // the user's own settings and the two pages' runs apart.
        const fs::path profile = srv.dir / (std::string("chrome-") + p.name);
        fs::create_directories(profile);
        std::string args =
            " --headless --disable-gpu --disable-quic --no-first-run --disable-background-networking "
            "--disable-component-update --disable-sync --window-size=1200,1000 --user-data-dir=" +
            quote(profile.string());
        // Chromium refuses to start as root with its sandbox on, which is the usual case in a
        // container.
        if (::geteuid() == 0) args += " --no-sandbox";
        const std::string url = "http://localhost:" + std::to_string(srv.port) + p.path;
        const fs::path shot = srv.dir / (std::string(p.name) + ".png");
        const ran s = sh("HOME=" + quote(profile.string()) + " timeout 90 " + quote(browser) + args +
                         " --screenshot=" + quote(shot.string()) + " " + quote(url));
        // The browser's exit status is not looked at; a picture file of more than 1000 bytes is
        // what counts as a page drawn.
        EXPECT_TRUE(fs::exists(shot) && fs::file_size(shot) > 1000) << s.out;
        // The page is loaded a second time to get its text. The browser's own messages are
        // dropped, so the search below sees the document and nothing else.
        const ran dom = sh("HOME=" + quote(profile.string()) + " timeout 90 " + quote(browser) + args + " --dump-dom " +
                           quote(url) + " 2>/dev/null");
        for (const std::string& t : p.text) EXPECT_NE(dom.out.find(t), std::string::npos) << p.path << ": " << t;
    }
    EXPECT_EQ(srv.log().find("GET /addprinter"), std::string::npos);
}

}  // namespace
