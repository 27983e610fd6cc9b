// The printer port end to end, with the built binary: a port that holds an
// image is refused, a terminal line is put into raw mode only for the length
// of the job, the user's own terminal is refused, and the DOS names of serial
// lines and of the null device. Each run checks the console, the exit status,
// every file of its folder, and for terminals what reached the line and its
// settings before and after.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "console.h"
#include "folder.h"
#include "pcl_reader.h"
#include "pcx_writer.h"
#include "run.h"

namespace {

namespace fs = std::filesystem;
using testpcx::bytes;

// ---------------------------------------------------------------- fixtures

// 16 × 2, one byte 0x0A: a cooked terminal line would send it as CR LF.
const bytes pic_data{0x12, 0x0A, 0x56, 0xC8};

bytes pic() {
    testpcx::image im = testpcx::mono(16, 2);
    im.data = pic_data;
    return testpcx::encode(im);
}

bytes other() {
    testpcx::image im = testpcx::mono(8, 1);
    im.data = {0xAA, 0x55};
    return testpcx::encode(im);
}

// Two bits a pixel: no routine prints it.
bytes cga() { return testpcx::raw(testpcx::typed(1, 2, 16, 2, 4), {}); }

// A folder with the images (one cut short inside its header, one of 256
// colours with no room for its palette), an old printer file and links to
// both kinds.
struct workdir {
    testrun::scratch dir;
    workdir() {
        testpcx::write_file(dir.path("pic.pcx"), pic());
        testpcx::write_file(dir.path("other.pcx"), other());
        testpcx::write_file(dir.path("cga.pcx"), cga());
        const bytes p = pic();
        testpcx::write_file(dir.path("short.pcx"), bytes(p.begin(), p.begin() + 127));
        testpcx::write_file(dir.path("nopal.pcx"), testpcx::raw(testpcx::typed(1, 8, 4, 1, 4), {1, 2, 3, 4}));
        testpcx::write_file(dir.path("old.prn"), bytes(300, 'z'));
        fs::create_symlink("other.pcx", dir.path("other.lnk"));
        fs::create_symlink("old.prn", dir.path("old.lnk"));
    }
    std::string path(const std::string& name) const { return dir.path(name); }
};

const std::string no_printer = testcon::refused("Error opening printer");
const std::string pic_console = testcon::printed(16, 2, 2, "monochrome");

std::string pic_job() {
    return testpcl::start(0, 0, 100) + testpcl::row({0x12, 0x0A}) + testpcl::row({0x56, 0xC8}) + testpcl::end_raster;
}

// ---------------------------------------------------------------- a port that holds an image

struct image_port_case {
    const char* name;
    std::string cmd;  // a /bin/sh command line run in the folder
    std::string out;
    int status;
    std::map<std::string, std::string> changed;  // files whose content changes, with their new content
};

void PrintTo(const image_port_case& c, std::ostream* os) { *os << c.name; }

class ImagePort : public ::testing::TestWithParam<image_port_case> {};

TEST_P(ImagePort, ConsoleStatusAndFolder) {
    const image_port_case& c = GetParam();
    workdir w;
    testfolder::snapshot want = testfolder::take(w.dir.dir);
    testrun::result r = testrun::shell(c.cmd, w.dir.dir);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, c.status);
    for (const auto& [name, data] : c.changed) want[name] = data;
    EXPECT_EQ(testfolder::changes(want, testfolder::take(w.dir.dir)), "");
    for (const auto& [name, data] : c.changed) EXPECT_EQ(testrun::slurp(w.path(name)), data) << name;
}

INSTANTIATE_TEST_SUITE_P(
    PrinterPort, ImagePort,
    ::testing::Values(
        image_port_case{"another_image", "\"$DOTJOB\" pic.pcx other.pcx", no_printer, 1, {}},
        // What `dotjob *.pcx` makes of several images: the last is the port.
        image_port_case{"glob_of_images", "\"$DOTJOB\" *.pcx", no_printer, 1, {}},
        image_port_case{"unsupported_image_first", "\"$DOTJOB\" cga.pcx pic.pcx", no_printer, 1, {}},
        image_port_case{"link_to_an_image", "\"$DOTJOB\" pic.pcx other.lnk", no_printer, 1, {}},
        image_port_case{"image_by_absolute_path", "\"$DOTJOB\" pic.pcx \"$PWD/other.pcx\"", no_printer, 1, {}},
        // Any other file is overwritten as before, through a link too.
        image_port_case{"old_printer_file", "\"$DOTJOB\" pic.pcx old.prn", pic_console, 0, {{"old.prn", pic_job()}}},
        image_port_case{
            "link_to_an_old_printer_file", "\"$DOTJOB\" pic.pcx old.lnk", pic_console, 0, {{"old.prn", pic_job()}}}),
    [](const auto& tc) { return std::string(tc.param.name); });

// The first three bytes decide: 0x0A, version 0, 2, 3, 4 or 5, encoding 0 or
// 1. Anything else, and a file shorter than three bytes, is overwritten.
TEST(ImagePort, FirstThreeBytesDecide) {
    struct lead_case {
        std::string content;
        bool refused;
    };
    std::vector<lead_case> cases;
    for (int maker : {0x0A, 0x0B, 0x00, 0x8A})
        for (int version : {0, 1, 2, 3, 4, 5, 6, 10, 0x85})
            for (int encoding : {0, 1, 2, 0x81}) {
                const bool known = version == 0 || (version >= 2 && version <= 5);
                std::string lead{static_cast<char>(maker), static_cast<char>(version), static_cast<char>(encoding)};
                cases.push_back({lead + "more of the file", maker == 0x0A && known && encoding <= 1});
            }
    cases.push_back({std::string("\x0A\x05\x01", 3), true});
    cases.push_back({std::string("\x0A\x00\x00", 3), true});
    cases.push_back({std::string("\x0A\x05", 2), false});
    cases.push_back({std::string("\x0A", 1), false});
    cases.push_back({"", false});

    for (const lead_case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.content.substr(0, 3)));
        workdir w;
        testpcx::write_file(w.path("port.prn"), bytes(c.content.begin(), c.content.end()));
        testfolder::snapshot want = testfolder::take(w.dir.dir);
        testrun::result r = testrun::dotjob({"pic.pcx", "port.prn"}, w.dir.dir);
        EXPECT_EQ(r.out, c.refused ? no_printer : pic_console);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, c.refused ? 1 : 0);
        if (!c.refused) want["port.prn"] = pic_job();
        EXPECT_EQ(testfolder::changes(want, testfolder::take(w.dir.dir)), "");
    }
}

// ---------------------------------------------------------------- terminals

// A pseudo-terminal: the test holds the master end and reads what the job
// sent to the line; `name` is the line, opened by the job.
struct pty {
    int master = -1;
    int slave = -1;
    std::string name;

    pty() {
        master = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return;
        name = ::ptsname(master);
        slave = ::open(name.c_str(), O_RDWR | O_NOCTTY);
    }
    ~pty() {
        if (slave >= 0) ::close(slave);
        if (master >= 0) ::close(master);
    }
    pty(const pty&) = delete;
    pty& operator=(const pty&) = delete;

    // Everything that reached the line so far.
    std::string received() const {
        std::string got;
        for (;;) {
            struct pollfd p {
                master, POLLIN, 0
            };
            if (::poll(&p, 1, 200) <= 0 || !(p.revents & POLLIN)) break;
            char buf[256];
            ssize_t n = ::read(master, buf, sizeof buf);
            if (n <= 0) break;
            got.append(buf, static_cast<std::size_t>(n));
        }
        return got;
    }
};

// The settings as text, so that a difference shows which field changed.
std::string settings(int fd) {
    struct termios t;
    if (::tcgetattr(fd, &t) != 0) return "tcgetattr failed";
    char buf[160];
    std::snprintf(buf, sizeof buf, "iflag %#lx oflag %#lx cflag %#lx lflag %#lx ispeed %lu ospeed %lu cc",
                  static_cast<unsigned long>(t.c_iflag), static_cast<unsigned long>(t.c_oflag),
                  static_cast<unsigned long>(t.c_cflag), static_cast<unsigned long>(t.c_lflag),
                  static_cast<unsigned long>(::cfgetispeed(&t)), static_cast<unsigned long>(::cfgetospeed(&t)));
    std::string s = buf;
    for (cc_t c : t.c_cc) s += " " + std::to_string(c);
    return s;
}

// Where the terminal stands for the job: a new session whose controlling
// terminal it is, or a new session with none; and which standard streams are
// it (the others are /dev/null for input and files for output).
struct on_line {
    bool session = false;
    bool detached = false;
    bool in = false, out = false, err = false;
};

// Runs dotjob with "{tty}" in its arguments replaced by the terminal's name.
testrun::result run_on(const pty& t, std::vector<std::string> args, on_line how, const fs::path& cwd) {
    for (auto& a : args)
        if (a == "{tty}") a = t.name;
    return testrun::dotjob(args, cwd, [&] {
        if ((how.session || how.detached) && ::setsid() < 0) return false;
        if (how.session && ::ioctl(t.slave, TIOCSCTTY, 0) != 0) return false;
        if (how.in) ::dup2(t.slave, 0);
        if (how.out) ::dup2(t.slave, 1);
        if (how.err) ::dup2(t.slave, 2);
        ::close(t.slave);
        ::close(t.master);
        return true;
    });
}

struct terminal_case {
    const char* name;
    std::vector<std::string> args;
    on_line how;
    bool raw_before;  // the line is in raw mode already
    std::string out;
    std::string err;
    int status;
    std::string line;  // what reaches the terminal
};

void PrintTo(const terminal_case& c, std::ostream* os) { *os << c.name; }

class Terminal : public ::testing::TestWithParam<terminal_case> {};

// Every case leaves the line's settings as they were before the run: a
// serial line was raw only while the job ran (its data arrives untranslated),
// the user's terminal was never touched.
TEST_P(Terminal, SettingsAreAsBefore) {
    const terminal_case& c = GetParam();
    pty t;
    if (t.slave < 0) GTEST_SKIP() << "no pseudo-terminals";
    struct termios set;
    ASSERT_EQ(::tcgetattr(t.slave, &set), 0);
    if (c.raw_before) {
        ::cfmakeraw(&set);
    } else {
        set.c_iflag |= ICRNL;
        set.c_oflag |= OPOST | ONLCR;
        set.c_lflag |= ICANON | ECHO | ISIG;
    }
    ASSERT_EQ(::tcsetattr(t.slave, TCSANOW, &set), 0);
    const std::string before = settings(t.slave);

    workdir w;
    testfolder::snapshot want = testfolder::take(w.dir.dir);
    testrun::result r = run_on(t, c.args, c.how, w.dir.dir);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(t.received(), c.line);
    EXPECT_EQ(settings(t.slave), before);
    EXPECT_EQ(testfolder::changes(want, testfolder::take(w.dir.dir)), "");
}

const on_line serial{};

INSTANTIATE_TEST_SUITE_P(
    PrinterPort, Terminal,
    ::testing::Values(
        // ---- a terminal line used as a serial printer
        terminal_case{"serial_line", {"pic.pcx", "{tty}"}, serial, false, pic_console, "", 0, pic_job()},
        terminal_case{"serial_line_already_raw", {"pic.pcx", "{tty}"}, serial, true, pic_console, "", 0, pic_job()},
        terminal_case{"serial_line_unsupported_image",
                      {"cga.pcx", "{tty}"},
                      serial,
                      false,
                      testcon::printing("cga.pcx", 16, 2, 4, testcon::unsupported) + testcon::done,
                      "dotjob: cga.pcx: 4 color images print with -g\n",
                      1,
                      testpcl::start(0, 0, 100) + testpcl::end_raster},
        // The line was switched to raw when it was opened; the error puts it back.
        terminal_case{"serial_line_job_ends_with_error",
                      {"short.pcx", "{tty}"},
                      serial,
                      false,
                      testcon::refused("Error reading PCX header"),
                      "",
                      1,
                      ""},

        // Stopped after the start commands: the line still gets the end-raster command.
        terminal_case{"serial_line_error_in_the_image",
                      {"nopal.pcx", "{tty}"},
                      serial,
                      false,
                      testcon::printing("nopal.pcx", 4, 1, 4, "256 color...") + "Error seeking to palette\n",
                      "dotjob: nopal.pcx: Invalid argument\n",
                      1,
                      testpcl::start(0, 0, 100) + testpcl::end_raster},

        // ---- the user's own terminal
        terminal_case{
            "controlling_terminal_dev_tty", {"pic.pcx", "/dev/tty"}, {.session = true}, false, no_printer, "", 1, ""},
        terminal_case{
            "controlling_terminal_by_name", {"pic.pcx", "{tty}"}, {.session = true}, false, no_printer, "", 1, ""},
        terminal_case{"controlling_terminal_default_port_named_last",
                      {"pic.pcx", "LPT1", "/dev/tty"},
                      {.session = true},
                      false,
                      no_printer,
                      "",
                      1,
                      ""},
        // Standard output's file is the port, so the console moves to standard error.
        terminal_case{
            "dev_stdout_at_a_prompt", {"pic.pcx", "/dev/stdout"}, {.out = true}, false, "", no_printer, 1, ""},
        terminal_case{"standard_output_by_name", {"pic.pcx", "{tty}"}, {.out = true}, false, "", no_printer, 1, ""},
        terminal_case{"standard_input", {"pic.pcx", "{tty}"}, {.in = true}, false, no_printer, "", 1, ""},
        terminal_case{"dev_stdin", {"pic.pcx", "/dev/stdin"}, {.in = true}, false, no_printer, "", 1, ""},
        terminal_case{"standard_error", {"pic.pcx", "{tty}"}, {.err = true}, false, no_printer, "", 1, ""},
        // Without a controlling terminal /dev/tty leads nowhere.
        terminal_case{"dev_tty_without_controlling_terminal",
                      {"pic.pcx", "/dev/tty"},
                      {.detached = true},
                      false,
                      no_printer,
                      "dotjob: /dev/tty: No such device or address\n",
                      1,
                      ""}),
    [](const auto& tc) { return std::string(tc.param.name); });

// ---------------------------------------------------------------- DOS names

// NUL is the null device in any spelling: the job goes nowhere, no file is made.
TEST(DosNames, NulIsTheNullDevice) {
    for (const char* name : {"NUL", "nul", "Nul:", "nul:"}) {
        SCOPED_TRACE(name);
        workdir w;
        testfolder::snapshot want = testfolder::take(w.dir.dir);
        testrun::result r = testrun::dotjob({"pic.pcx", name}, w.dir.dir);
        EXPECT_EQ(r.out, pic_console);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(testfolder::changes(want, testfolder::take(w.dir.dir)), "");
    }
}

// COM1 – COM4 (AUX is COM1) are the serial lines /dev/ttyS0 – /dev/ttyS3,
// opened only if they exist and never created. A line that exists belongs to
// the machine and is not driven by a test.
TEST(DosNames, MissingSerialLineIsNotCreated) {
    const struct {
        const char* port;
        const char* device;
    } cases[] = {
        {"COM1", "/dev/ttyS0"}, {"com1:", "/dev/ttyS0"}, {"AUX", "/dev/ttyS0"},  {"aux:", "/dev/ttyS0"},
        {"COM2", "/dev/ttyS1"}, {"Com2:", "/dev/ttyS1"}, {"COM3", "/dev/ttyS2"}, {"com3", "/dev/ttyS2"},
        {"COM4", "/dev/ttyS3"}, {"COM4:", "/dev/ttyS3"},
    };
    int ran = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.port);
        if (fs::exists(c.device)) continue;
        ++ran;
        workdir w;
        testfolder::snapshot want = testfolder::take(w.dir.dir);
        testrun::result r = testrun::dotjob({"pic.pcx", c.port}, w.dir.dir);
        EXPECT_EQ(r.out, no_printer);
        EXPECT_EQ(r.err, "dotjob: " + std::string(c.device) + ": No such file or directory\n");
        EXPECT_EQ(r.status, 1);
        EXPECT_FALSE(fs::exists(c.device)) << "created " << c.device;
        EXPECT_EQ(testfolder::changes(want, testfolder::take(w.dir.dir)), "");
    }
    if (ran == 0) GTEST_SKIP() << "this machine has all four serial lines";
}

}  // namespace
