// The print job end to end, with the built binary: every message of the
// job, each checked for the exact standard output, standard error, exit
// status and what the printer file received.
// Every run happens in a fresh folder whose whole content is compared before
// and after, so "nothing was sent" also means "no file was created" and
// "the image is unchanged".
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "in_process.h"
#include "folder.h"
#include "pcl/pcl.h"
#include "console.h"
#include "pcl_reader.h"
#include "pcx_writer.h"
#include "run.h"

namespace {

namespace fs = std::filesystem;
using testpcx::bytes;

// ---------------------------------------------------------------- fixtures

// 16 × 2, two bytes per line, every pixel inside the width, so every byte
// goes out as decoded. 0x0A would become CR LF on a cooked terminal; 0xC8
// can only be written as a run.
const bytes pic_data{0x12, 0x0A, 0x56, 0xC8};

testpcx::image pic_image() {
    testpcx::image im = testpcx::mono(16, 2);
    im.data = pic_data;
    return im;
}

using testpcx::typed;

using testpcx::bounds;

std::map<std::string, bytes> fixtures() {
    std::map<std::string, bytes> f;
    const bytes pic = testpcx::encode(pic_image());
    f["pic.pcx"] = pic;
    f["noext"] = pic;  // "noext" on the command line means noext.pcx
    f["empty.pcx"] = {};
    f["short.pcx"] = bytes(pic.begin(), pic.begin() + 127);
    f["hdr.pcx"] = bytes(pic.begin(), pic.begin() + 128);
    f["offset.pcx"] = testpcx::encode([] {
        testpcx::image im = bounds(pic_image(), 100, 115, -3, -2);
        return im;
    }());
    // Types no routine prints.
    f["cga.pcx"] = testpcx::raw(typed(1, 2, 16, 2, 4), {});
    f["rgb.pcx"] = testpcx::raw(typed(3, 8, 4, 2, 4), {0xC8, 0x00});
    f["rgba.pcx"] = testpcx::raw(typed(4, 8, 4, 2, 4), {0xC8, 0x00});
    f["twoplane.pcx"] = testpcx::raw(typed(2, 1, 16, 2, 2), {});
    f["bpp4.pcx"] = testpcx::raw(typed(1, 4, 16, 2, 8), {});
    f["badunsup.pcx"] = testpcx::raw(typed(2, 1, 0, 2, 0), {});
    // Damaged headers of types that would be printed.
    f["w0.pcx"] = testpcx::raw(typed(1, 1, 0, 2, 2), {});
    f["h0.pcx"] = testpcx::raw(typed(1, 1, 16, 0, 2), {});
    f["hneg.pcx"] = testpcx::raw(bounds(typed(1, 1, 16, 2, 2), 0, 15, 5, 0), {});
    f["bpl0.pcx"] = testpcx::raw(typed(1, 1, 16, 2, 0), {});
    f["bplneg.pcx"] = testpcx::raw(typed(1, 1, 16, 2, -2), {});
    f["wide.pcx"] = testpcx::raw(typed(1, 1, 17, 2, 2), {});
    f["xwrap.pcx"] = testpcx::raw(bounds(typed(1, 1, 0, 0, 2), 32767, -32768, 0, 1), {});
    f["ywrap.pcx"] = testpcx::raw(bounds(typed(1, 1, 0, 0, 2), 0, 15, 32767, -32768), {});
    f["xhuge.pcx"] = testpcx::raw(bounds(typed(1, 1, 0, 0, 2), -32768, 32767, 0, 1), {});
    f["c16wide.pcx"] = testpcx::raw(typed(4, 1, 17, 2, 2), {});
    f["c16bpp2wide.pcx"] = testpcx::raw(typed(4, 2, 17, 2, 2), {});
    f["c16h0.pcx"] = testpcx::raw(typed(4, 1, 16, 0, 2), {});
    f["c256wide.pcx"] = testpcx::raw(typed(1, 8, 3, 2, 2), {});
    f["c256bpl0.pcx"] = testpcx::raw(typed(1, 8, 2, 2, 0), {});
    return f;
}

using testfolder::changes;
using testfolder::snapshot;
using testfolder::take;

// A scratch folder with every fixture, a subfolder, and two more names of
// pic.pcx: a symbolic link and a hard link.
struct workdir {
    testrun::scratch dir;
    workdir() {
        for (const auto& [name, data] : fixtures()) testpcx::write_file(dir.path(name), data);
        fs::create_directory(dir.path("sub"));
        fs::create_symlink("pic.pcx", dir.path("link.prn"));
        fs::create_hard_link(dir.path("pic.pcx"), dir.path("hard.prn"));
    }
    std::string path(const std::string& name) const { return dir.path(name); }
    // Replaces "{dir}" in an argument by the folder's absolute path.
    std::vector<std::string> expand(std::vector<std::string> args) const {
        for (auto& a : args)
            for (std::size_t at; (at = a.find("{dir}")) != std::string::npos;) a.replace(at, 5, dir.dir.string());
        return args;
    }
};

// ---------------------------------------------------------------- expected texts

using testcon::banner;
using testcon::done;
using testcon::help;
using testcon::printing;
using testcon::res_msg;
using testcon::unsupported;
const std::string bad_turn = "Orientation may only be auto, portrait, landscape, reverse-landscape or reverse-portrait";
using testcon::usage;
const auto error = testcon::refused;

std::string pic_console(const std::string& file = "pic.pcx") {
    return printing(file, 16, 2, 2, "monochrome...") + done;
}

// The printer data of a job.
std::string frame(int x, int y, int res, const std::string& rows = "") {
    return testpcl::start(x, y, res) + rows + testpcl::end_raster;
}
std::string pic_rows(bool inverted = false) {
    const int f = inverted ? 0xFF : 0;
    auto b = [&](int i) { return static_cast<std::uint8_t>(pic_data[static_cast<std::size_t>(i)] ^ f); };
    return testpcl::row({b(0), b(1)}) + testpcl::row({b(2), b(3)});
}
std::string pic_job(int x = 0, int y = 0, int res = 100, bool inverted = false) {
    return frame(x, y, res, pic_rows(inverted));
}

// ---------------------------------------------------------------- the table

struct job_case {
    const char* name;
    std::vector<std::string> args;
    std::string out;  // standard output, whole
    int status;
    // What `port` holds after the run; nullopt: it must not exist. Every
    // other file of the folder must be exactly as before.
    std::optional<std::string> printer;
    std::string port = "out.prn";                           // empty: the port is not a file of the folder
    std::string err = "";                                   // standard error, whole
    std::optional<std::string> port_before = std::nullopt;  // content of `port` before the run
};

void PrintTo(const job_case& c, std::ostream* os) { *os << c.name; }

class Job : public ::testing::TestWithParam<job_case> {};

TEST_P(Job, ConsoleStatusAndPrinter) {
    const job_case& c = GetParam();
    workdir w;
    if (c.port_before) testpcx::write_file(w.path(c.port), bytes(c.port_before->begin(), c.port_before->end()));
    snapshot want = take(w.dir.dir);

    testrun::result r = testrun::dotjob(w.expand(c.args), w.dir.dir);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.status, c.status);

    if (!c.port.empty()) {
        if (c.printer) {
            ASSERT_TRUE(fs::exists(w.path(c.port))) << "the printer file was not created";
            EXPECT_EQ(testrun::slurp(w.path(c.port)), *c.printer);
            want[c.port] = *c.printer;
        } else {
            EXPECT_FALSE(fs::exists(w.path(c.port))) << "the printer file was created";
        }
    }
    EXPECT_EQ(changes(want, take(w.dir.dir)), "") << "the folder changed beyond the printer file";
}

INSTANTIATE_TEST_SUITE_P(
    PrintJob, Job,
    ::testing::Values(
        // ---- the usage text: no arguments, or a first argument beginning with '?'
        job_case{"no_arguments", {}, banner + usage, 0, std::nullopt},
        job_case{"question_mark", {"?"}, banner + usage, 0, std::nullopt},
        job_case{"question_mark_x_first", {"?x"}, banner + usage, 0, std::nullopt},
        job_case{
            "question_mark_first_then_job", {"?x", "pic.pcx", "out.prn", "-r200"}, banner + usage, 0, std::nullopt},
        // "?x" later is an ordinary positional argument: here the port.
        job_case{"question_mark_x_later", {"pic.pcx", "?x"}, pic_console(), 0, pic_job(), "?x"},
        job_case{"slash_question_is_a_switch", {"/?"}, error("Invalid Switch"), 1, std::nullopt},
        job_case{"dash_question_is_a_switch", {"-?", "pic.pcx", "out.prn"}, error("Invalid Switch"), 1, std::nullopt},

        // ---- --help, -h and --version, as the first argument
        job_case{"help", {"--help"}, banner + help, 0, std::nullopt},
        job_case{"h", {"-h"}, banner + help, 0, std::nullopt},
        job_case{"help_first_then_job", {"--help", "pic.pcx", "out.prn"}, banner + help, 0, std::nullopt},
        job_case{"version", {"--version"}, "dotjob " DOTJOB_VERSION "\n", 0, std::nullopt},
        job_case{"version_first_then_job",
                 {"--version", "pic.pcx", "out.prn"},
                 "dotjob " DOTJOB_VERSION "\n",
                 0,
                 std::nullopt},
        // Anywhere else, and in any other spelling, they are switches as before.
        job_case{"help_later", {"pic.pcx", "out.prn", "--help"}, error("Invalid Switch"), 1, std::nullopt},
        job_case{"h_later", {"pic.pcx", "out.prn", "-h"}, error("Invalid Switch"), 1, std::nullopt},
        job_case{"upper_h", {"-H"}, error("Invalid Switch"), 1, std::nullopt},
        job_case{"slash_h", {"/h"}, error("Invalid Switch"), 1, std::nullopt},
        job_case{"version_later", {"pic.pcx", "out.prn", "--version"}, error("Invalid Switch"), 1, std::nullopt},
        job_case{"single_dash_version", {"-version"}, error("Invalid Switch"), 1, std::nullopt},

        // ---- jobs that print
        job_case{"plain_job", {"pic.pcx", "out.prn"}, pic_console(), 0, pic_job()},
        job_case{"pcx_appended", {"pic", "out.prn"}, pic_console(), 0, pic_job()},
        job_case{
            "switches_anywhere", {"-R150", "pic", "/x1", "out.prn", "-Y0.5"}, pic_console(), 0, pic_job(300, 150, 150)},
        job_case{"invert", {"pic", "out.prn", "-invert"}, pic_console(), 0, pic_job(0, 0, 100, true)},
        job_case{"r600_passes", {"pic", "out.prn", "-r600"}, pic_console(), 0, pic_job(0, 0, 600)},
        job_case{"r_without_number_keeps_earlier",
                 {"pic", "out.prn", "-r300", "-rabc"},
                 pic_console(),
                 0,
                 pic_job(0, 0, 300)},
        job_case{"r300dpi", {"pic", "out.prn", "-r300dpi"}, pic_console(), 0, pic_job(0, 0, 300)},
        job_case{"last_port_wins", {"pic", "first.prn", "out.prn"}, pic_console(), 0, pic_job()},
        job_case{
            "last_origin_wins", {"pic", "out.prn", "-x2", "-x1", "-y1", "-y0.5"}, pic_console(), 0, pic_job(300, 150)},
        job_case{"existing_file_is_truncated",
                 {"pic", "out.prn"},
                 pic_console(),
                 0,
                 pic_job(),
                 "out.prn",
                 "",
                 std::string(5000, 'z')},
        job_case{"bounds_not_at_zero",
                 {"offset.pcx", "out.prn"},
                 printing("offset.pcx", 16, 2, 2, "monochrome...") + done,
                 0,
                 pic_job()},
        job_case{"header_only_reads_ff",
                 {"hdr.pcx", "out.prn"},
                 printing("hdr.pcx", 16, 2, 2, "monochrome...") + done,
                 0,
                 frame(0, 0, 100, testpcl::row({0xFF, 0xFF}) + testpcl::row({0xFF, 0xFF}))},
        job_case{"device_port", {"pic", "/dev/null"}, pic_console(), 0, std::nullopt, ""},

        // ---- x and y values that do not scan leave the origin unchanged
        job_case{
            "x_without_number_keeps_earlier", {"pic", "out.prn", "-x1", "-xabc"}, pic_console(), 0, pic_job(300, 0)},
        job_case{"empty_x_and_y_keep_default", {"pic", "out.prn", "-x", "-y"}, pic_console(), 0, pic_job()},
        job_case{"y_sign_alone_keeps_earlier", {"pic", "out.prn", "-y0.5", "-y-"}, pic_console(), 0, pic_job(0, 150)},

        // ---- "Resolution may only be 75, 100, 150 or 300"
        job_case{"r200", {"pic.pcx", "out.prn", "-r200"}, error(res_msg), 1, std::nullopt},
        job_case{"r0", {"pic.pcx", "out.prn", "-r0"}, error(res_msg), 1, std::nullopt},
        job_case{"r_negative", {"pic.pcx", "out.prn", "-r-100"}, error(res_msg), 1, std::nullopt},
        job_case{"valid_then_invalid_r", {"pic", "-r150", "-r200", "out.prn"}, error(res_msg), 1, std::nullopt},
        job_case{"invalid_then_valid_r", {"pic", "-r200", "-r150", "out.prn"}, error(res_msg), 1, std::nullopt},

        // ---- "Invalid Switch"
        job_case{"dash_alone", {"pic.pcx", "out.prn", "-"}, error("Invalid Switch"), 1, std::nullopt},
        job_case{"dash_alone_first", {"-", "pic.pcx", "out.prn"}, error("Invalid Switch"), 1, std::nullopt},
        job_case{"slash_alone", {"pic.pcx", "out.prn", "/"}, error("Invalid Switch"), 1, std::nullopt},
        job_case{"q", {"pic.pcx", "out.prn", "-q"}, error("Invalid Switch"), 1, std::nullopt},
        job_case{"upper_q_before_image", {"/Q", "pic.pcx", "out.prn"}, error("Invalid Switch"), 1, std::nullopt},
        // '/' with no further '/' is a switch; this one is 'o'.
        // A slash name is a switch: o is the layout's orientation, and "ut.prn" none.
        job_case{"slash_name_is_switch_o", {"pic.pcx", "/out.prn"}, error(bad_turn), 1, std::nullopt, ""},

        // ---- "No PCX file name given."
        job_case{"only_switches", {"-i", "-r150", "-x1", "-y0.5"}, error("No PCX file name given."), 1, std::nullopt},
        job_case{"only_i", {"-i"}, error("No PCX file name given."), 1, std::nullopt},

        // ---- "Error opening PCX file": the printer is never opened
        job_case{"missing_image",
                 {"missing.pcx", "out.prn"},
                 error("Error opening PCX file"),
                 1,
                 std::nullopt,
                 "out.prn",
                 "dotjob: missing.pcx: No such file or directory\n"},
        job_case{"missing_image_pcx_appended",
                 {"missing", "out.prn"},
                 error("Error opening PCX file"),
                 1,
                 std::nullopt,
                 "out.prn",
                 "dotjob: missing.pcx: No such file or directory\n"},
        job_case{"pcx_appended_to_existing_name",
                 {"noext", "out.prn"},
                 error("Error opening PCX file"),
                 1,
                 std::nullopt,
                 "out.prn",
                 "dotjob: noext.pcx: No such file or directory\n"},
        job_case{"missing_image_existing_port_untouched",
                 {"missing.pcx", "out.prn"},
                 error("Error opening PCX file"),
                 1,
                 "old data",
                 "out.prn",
                 "dotjob: missing.pcx: No such file or directory\n",
                 "old data"},
        // A folder opens for reading on POSIX but holds no image: refused
        // before the printer file is truncated.
        job_case{"image_is_a_folder",
                 {".", "out.prn"},
                 error("Error opening PCX file"),
                 1,
                 "old data",
                 "out.prn",
                 "dotjob: .: Is a directory\n",
                 "old data"},

        // ---- "Error opening printer": nothing is written anywhere
        job_case{"port_in_missing_folder",
                 {"pic.pcx", "nodir/out.prn"},
                 error("Error opening printer"),
                 1,
                 std::nullopt,
                 "nodir",
                 "dotjob: nodir/out.prn: No such file or directory\n"},
        job_case{"port_is_a_folder",
                 {"pic.pcx", "sub"},
                 error("Error opening printer"),
                 1,
                 std::nullopt,
                 "",
                 "dotjob: sub: Is a directory\n"},
        job_case{"port_is_empty_text",
                 {"pic.pcx", ""},
                 error("Error opening printer"),
                 1,
                 std::nullopt,
                 "",
                 "dotjob: : No such file or directory\n"},
        // A port that names the image itself is refused; the image is
        // unchanged (the folder comparison checks every name of it).
        job_case{"port_is_the_image", {"pic.pcx", "pic.pcx"}, error("Error opening printer"), 1, std::nullopt, ""},
        job_case{
            "port_is_the_image_pcx_appended", {"pic", "pic.pcx"}, error("Error opening printer"), 1, std::nullopt, ""},
        job_case{"port_is_the_image_other_spelling",
                 {"pic.pcx", "./sub/../pic.pcx"},
                 error("Error opening printer"),
                 1,
                 std::nullopt,
                 ""},
        job_case{"port_is_the_image_absolute",
                 {"pic.pcx", "{dir}/pic.pcx"},
                 error("Error opening printer"),
                 1,
                 std::nullopt,
                 ""},
        job_case{"port_is_a_symlink_to_the_image",
                 {"pic.pcx", "link.prn"},
                 error("Error opening printer"),
                 1,
                 std::nullopt,
                 ""},
        job_case{"port_is_a_hard_link_to_the_image",
                 {"pic.pcx", "hard.prn"},
                 error("Error opening printer"),
                 1,
                 std::nullopt,
                 ""},
        job_case{"image_is_a_link_port_is_the_file",
                 {"link.prn", "pic.pcx"},
                 error("Error opening printer"),
                 1,
                 std::nullopt,
                 ""},

        // ---- "Error reading PCX header": the printer is opened and receives nothing
        job_case{"empty_image", {"empty.pcx", "out.prn"}, error("Error reading PCX header"), 1, ""},
        job_case{"image_of_127_bytes", {"short.pcx", "out.prn"}, error("Error reading PCX header"), 1, ""},
        job_case{"short_image_truncates_existing_port",
                 {"short.pcx", "out.prn"},
                 error("Error reading PCX header"),
                 1,
                 "",
                 "out.prn",
                 "",
                 "old data"},

        // ---- an unsupported type sends the frame, says " done ", ends with 1
        // A layout that tone printing prints adds a line on standard error
        // that says so; standard output stays as it is.
        job_case{"unsupported_two_bits",
                 {"cga.pcx", "out.prn"},
                 printing("cga.pcx", 16, 2, 4, unsupported) + done,
                 1,
                 frame(0, 0, 100),
                 "out.prn",
                 "dotjob: cga.pcx: 4 color images print with -g\n"},
        job_case{"unsupported_24_bit",
                 {"rgb.pcx", "out.prn", "-x1", "-y0.5", "-r300"},
                 printing("rgb.pcx", 4, 2, 4, unsupported) + done,
                 1,
                 frame(300, 150, 300),
                 "out.prn",
                 "dotjob: rgb.pcx: 24-bit color images print with -g\n"},
        // Four planes of 8 bits are RGBA, not sixteen colours.
        job_case{"unsupported_32_bit",
                 {"rgba.pcx", "out.prn"},
                 printing("rgba.pcx", 4, 2, 4, unsupported) + done,
                 1,
                 frame(0, 0, 100),
                 "out.prn",
                 "dotjob: rgba.pcx: 32-bit color images print with -g\n"},
        job_case{"unsupported_two_planes",
                 {"twoplane.pcx", "out.prn"},
                 printing("twoplane.pcx", 16, 2, 2, unsupported) + done,
                 1,
                 frame(0, 0, 100),
                 "out.prn",
                 "dotjob: twoplane.pcx: 4 color images print with -g\n"},
        job_case{"unsupported_four_bits",
                 {"bpp4.pcx", "out.prn"},
                 printing("bpp4.pcx", 16, 2, 8, unsupported) + done,
                 1,
                 frame(0, 0, 100),
                 "out.prn",
                 "dotjob: bpp4.pcx: 16 color images print with -g\n"},
        // The header of a type that is not printed is not judged.
        job_case{"unsupported_damaged_header",
                 {"badunsup.pcx", "out.prn"},
                 printing("badunsup.pcx", 0, 2, 0, unsupported) + done,
                 1,
                 frame(0, 0, 100)},

        // ---- "Invalid PCX header" before "\nPrinting" and before any byte is sent
        job_case{"width_0", {"w0.pcx", "out.prn"}, error("Invalid PCX header"), 1, ""},
        job_case{"height_0", {"h0.pcx", "out.prn"}, error("Invalid PCX header"), 1, ""},
        job_case{"height_negative", {"hneg.pcx", "out.prn"}, error("Invalid PCX header"), 1, ""},
        job_case{"bytes_per_line_0", {"bpl0.pcx", "out.prn"}, error("Invalid PCX header"), 1, ""},
        job_case{"bytes_per_line_negative", {"bplneg.pcx", "out.prn"}, error("Invalid PCX header"), 1, ""},
        job_case{"width_beyond_line", {"wide.pcx", "out.prn"}, error("Invalid PCX header"), 1, ""},
        // 16-bit arithmetic would make these 2 pixels wide or high.
        job_case{"width_wraps_in_16_bits", {"xwrap.pcx", "out.prn"}, error("Invalid PCX header"), 1, ""},
        job_case{"height_wraps_in_16_bits", {"ywrap.pcx", "out.prn"}, error("Invalid PCX header"), 1, ""},
        // ...and this one 0 wide, but it is 65536.
        job_case{"width_65536", {"xhuge.pcx", "out.prn"}, error("Invalid PCX header"), 1, ""},
        job_case{"c16_width_beyond_line", {"c16wide.pcx", "out.prn"}, error("Invalid PCX header"), 1, ""},
        job_case{"c16_any_bpp_width_beyond_line", {"c16bpp2wide.pcx", "out.prn"}, error("Invalid PCX header"), 1, ""},
        job_case{"c16_height_0", {"c16h0.pcx", "out.prn"}, error("Invalid PCX header"), 1, ""},
        job_case{"c256_width_beyond_line", {"c256wide.pcx", "out.prn"}, error("Invalid PCX header"), 1, ""},
        job_case{"c256_bytes_per_line_0", {"c256bpl0.pcx", "out.prn"}, error("Invalid PCX header"), 1, ""},

        // ---- "Origin out of range"
        job_case{"x110", {"pic.pcx", "out.prn", "-x110"}, error("Origin out of range"), 1, std::nullopt},
        job_case{"y_minus_110", {"pic.pcx", "out.prn", "-y-110"}, error("Origin out of range"), 1, std::nullopt},
        job_case{"x_inf", {"pic.pcx", "out.prn", "-xinf"}, error("Origin out of range"), 1, std::nullopt},
        job_case{"y_nan", {"pic.pcx", "out.prn", "-ynan"}, error("Origin out of range"), 1, std::nullopt},
        job_case{"x_would_wrap", {"pic.pcx", "out.prn", "-x218.45"}, error("Origin out of range"), 1, std::nullopt},

        // ---- write failures after end_prt
        job_case{"printer_full",
                 {"pic.pcx", "/dev/full"},
                 printing("pic.pcx", 16, 2, 2, "monochrome...") + "Error writing to printer\n",
                 1,
                 std::nullopt,
                 "",
                 "dotjob: /dev/full: No space left on device\n"},
        job_case{"printer_full_unsupported",
                 {"cga.pcx", "/dev/full"},
                 printing("cga.pcx", 16, 2, 4, unsupported) + "Error writing to printer\n",
                 1,
                 std::nullopt,
                 "",
                 "dotjob: /dev/full: No space left on device\n"}),
    [](const auto& tc) { return std::string(tc.param.name); });

// The reason names the image as it was opened; a pipe holds the header but
// cannot seek to a palette at its end.
TEST(PrintJob, ReasonOfASeekOnAPipe) {
    workdir w;
    testpcx::image im = typed(1, 8, 2, 2, 2);
    im.data.assign(4, 0x01);
    im.palette.assign(768, 0x80);
    testpcx::write_file(w.path("c256.pcx"), testpcx::encode(im));
    testrun::result r = testrun::shell("cat c256.pcx | \"$DOTJOB\" /dev/./stdin out.prn", w.dir.dir);
    EXPECT_EQ(r.out, printing("/dev/./stdin", 2, 2, 2, "256 color...") + "Error seeking to palette\n");
    EXPECT_EQ(r.err, "dotjob: /dev/./stdin: Illegal seek\n");
    EXPECT_EQ(r.status, 1);
}

// "/out.prn" is the switch 'o'; no file of that name is made at the root.
TEST(PrintJob, SlashNameIsNotAFile) {
    if (fs::exists("/out.prn")) GTEST_SKIP() << "/out.prn exists already";
    workdir w;
    testrun::result r = testrun::dotjob({"pic.pcx", "/out.prn"}, w.dir.dir);
    EXPECT_EQ(r.out, error(bad_turn));
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(fs::exists("/out.prn"));
}

// The absolute-path case shows the folder in the console text: expand it.
// (Kept out of the table above, whose texts are fixed.)
TEST(PrintJob, AbsolutePathsOnTheConsole) {
    workdir w;
    snapshot want = take(w.dir.dir);
    const std::string img = w.path("pic.pcx");
    testrun::result r = testrun::dotjob({img, w.path("out.prn")}, w.dir.dir);
    EXPECT_EQ(r.out, pic_console(img));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    want["out.prn"] = pic_job();
    EXPECT_EQ(changes(want, take(w.dir.dir)), "");
}

// ---------------------------------------------------------------- the worked example

TEST(PrintJob, WorkedExampleByteForByte) {
    testrun::scratch dir;
    testpcx::image im = testpcx::mono(640, 480);
    for (std::size_t i = 0; i < im.data.size(); ++i) im.data[i] = static_cast<std::uint8_t>(i * 7 + i / 80);
    testpcx::write_file(dir.path("pic.pcx"), testpcx::encode(im));

    testrun::result r = testrun::dotjob({"pic", "-r150", "-x1", "-y0.5", "out.prn"}, dir.dir);
    EXPECT_EQ(r.out, testcon::printed(640, 480, 80, "monochrome"));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);

    std::string want = "\x1b*p300x150Y\x1b*t150R\x1b*r1A";
    for (int y = 0; y < 480; ++y) {
        want += "\x1b*b80W";
        want.append(im.data.begin() + y * 80, im.data.begin() + y * 80 + 80);
    }
    want += "\x1b*rB";
    const std::string got = testrun::slurp(dir.path("out.prn"));
    EXPECT_EQ(got.size(), want.size());
    EXPECT_TRUE(got == want) << "the printer data differs from the worked example";
}

// ---------------------------------------------------------------- start commands

struct start_case {
    const char* name;
    std::vector<std::string> switches;
    std::string start;  // the exact bytes before the first transfer command
};

TEST(PrintJob, StartCommandBytes) {
    const start_case cases[] = {
        // 11 + 7 + 5 = 23 bytes.
        {"300_150_at_100", {"-x1", "-y0.5"}, "\x1b*p300x150Y\x1b*t100R\x1b*r1A"},
        {"minus_299_0_at_100", {"-x-1"}, "\x1b*p-299x0Y\x1b*t100R\x1b*r1A"},
        {"defaults", {}, "\x1b*p0x0Y\x1b*t100R\x1b*r1A"},
        {"range_ends", {"-x109.2235", "-y-109.2315", "-r75"}, "\x1b*p32767x-32768Y\x1b*t75R\x1b*r1A"},
        {"600", {"-r600", "-y2.25"}, "\x1b*p0x675Y\x1b*t600R\x1b*r1A"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testrun::scratch dir;
        testpcx::write_file(dir.path("pic.pcx"), testpcx::encode(pic_image()));
        std::vector<std::string> args{"pic.pcx", "out.prn"};
        args.insert(args.end(), c.switches.begin(), c.switches.end());
        testrun::result r = testrun::dotjob(args, dir.dir);
        EXPECT_EQ(r.status, 0);
        const std::string got = testrun::slurp(dir.path("out.prn"));
        EXPECT_EQ(got, c.start + pic_rows() + "\x1b*rB");
        testpcl::job j = testpcl::parse(got);
        EXPECT_EQ(j.start, c.start);
        EXPECT_FALSE(j.malformed);
        if (c.switches.size() == 2 && c.switches[0] == "-x1") {
            EXPECT_EQ(j.start.size(), 23u);
        }
    }
}

// ---------------------------------------------------------------- long arguments

// Arguments of any length are taken whole (no 80-byte buffers).
TEST(PrintJob, LongArgumentsAreTakenWhole) {
    workdir w;
    const std::string folder = std::string(120, 'L') + "/" + std::string(120, 'M');
    fs::create_directories(w.path(folder));
    const std::string image = folder + "/" + std::string(200, 'i');  // ".pcx" is appended
    const std::string port = folder + "/" + std::string(200, 'p') + ".prn";
    testpcx::write_file(w.path(image + ".pcx"), testpcx::encode(pic_image()));
    snapshot want = take(w.dir.dir);

    testrun::result r = testrun::dotjob({image, port, "-x1." + std::string(300, '0') + "junk"}, w.dir.dir);
    EXPECT_EQ(r.out, pic_console(image + ".pcx"));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(testrun::slurp(w.path(port)), pic_job(300, 0));
    want[port] = pic_job(300, 0);
    EXPECT_EQ(changes(want, take(w.dir.dir)), "");
}

// ---------------------------------------------------------------- ordinary files

TEST(PrintJob, OrdinaryFileKeepsItsMode) {
    workdir w;
    testpcx::write_file(w.path("out.prn"), bytes(100, 'z'));
    ASSERT_EQ(::chmod(w.path("out.prn").c_str(), 0604), 0);
    testrun::result r = testrun::dotjob({"pic", "out.prn"}, w.dir.dir);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(testrun::slurp(w.path("out.prn")), pic_job());
    struct stat st;
    ASSERT_EQ(::stat(w.path("out.prn").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0604u);
}

// ---------------------------------------------------------------- DOS port names

struct dos_case {
    const char* name;
    std::vector<std::string> port;  // empty: the default, LPT1
    int unit;
};

void PrintTo(const dos_case& c, std::ostream* os) { *os << c.name; }

class DosPort : public ::testing::TestWithParam<dos_case> {};

std::string usb_lp(int unit) { return "/dev/usb/lp" + std::to_string(unit); }
std::string lp(int unit) { return "/dev/lp" + std::to_string(unit); }

TEST_P(DosPort, MissingDeviceIsNotCreated) {
    const dos_case& c = GetParam();
    if (fs::exists(usb_lp(c.unit)) || fs::exists(lp(c.unit)))
        GTEST_SKIP() << "this machine has a printer device for unit " << c.unit;
    const bool had_usb = fs::exists("/dev/usb");
    workdir w;
    snapshot want = take(w.dir.dir);
    std::vector<std::string> args{"pic.pcx"};
    args.insert(args.end(), c.port.begin(), c.port.end());
    testrun::result r = testrun::dotjob(args, w.dir.dir);
    EXPECT_EQ(r.out, error("Error opening printer"));
    // Both devices were looked for, so the reason names both.
    EXPECT_EQ(r.err, "dotjob: " + usb_lp(c.unit) + " or " + lp(c.unit) + ": No such file or directory\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(fs::exists(usb_lp(c.unit))) << "created " << usb_lp(c.unit);
    EXPECT_FALSE(fs::exists(lp(c.unit))) << "created " << lp(c.unit);
    if (!had_usb) {
        EXPECT_FALSE(fs::exists("/dev/usb")) << "created /dev/usb";
    }
    // No file named after the port either.
    EXPECT_EQ(changes(want, take(w.dir.dir)), "");
}

INSTANTIATE_TEST_SUITE_P(PrinterPorts, DosPort,
                         ::testing::Values(dos_case{"default", {}, 0}, dos_case{"LPT1", {"LPT1"}, 0},
                                           dos_case{"lpt1_lower", {"lpt1"}, 0}, dos_case{"LPT1_colon", {"LPT1:"}, 0},
                                           dos_case{"PRN", {"PRN"}, 0}, dos_case{"prn_colon", {"prn:"}, 0},
                                           dos_case{"LPT2", {"LPT2"}, 1}, dos_case{"Lpt2_colon", {"Lpt2:"}, 1},
                                           dos_case{"LPT3", {"LPT3"}, 2}, dos_case{"lpt3_colon", {"lpt3:"}, 2}),
                         [](const auto& tc) { return std::string(tc.param.name); });

// Names that look like DOS names but are not are ordinary files.
TEST(DosPortNames, OtherNamesAreFiles) {
    for (const char* name : {"LPT4", "LPT0", "LPT", "xLPT1", "LPT1.prn", "PRN1", "COM5", "COM0", "AUX1", "NULL"}) {
        SCOPED_TRACE(name);
        workdir w;
        testrun::result r = testrun::dotjob({"pic.pcx", name}, w.dir.dir);
        EXPECT_EQ(r.out, pic_console());
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(testrun::slurp(w.path(name)), pic_job());
    }
}

// In process: where each name leads.
TEST(DosPortNames, PrtPath) {
    auto device = [](int unit) { return fs::exists(usb_lp(unit)) ? usb_lp(unit) : lp(unit); };
    const struct {
        const char* port;
        std::string path;
        bool dos;
    } cases[] = {
        {"LPT1", device(0), true},
        {"lpt1", device(0), true},
        {"LpT1:", device(0), true},
        {"PRN", device(0), true},
        {"prn:", device(0), true},
        {"LPT2", device(1), true},
        {"lpt2:", device(1), true},
        {"LPT3", device(2), true},
        {"LPT3:", device(2), true},
        {"LPT4", "LPT4", false},
        {"LPT1::", "LPT1::", false},
        {"LPT", "LPT", false},
        {":", ":", false},
        {"", "", false},
        {"/dev/lp0", "/dev/lp0", false},
        {"out.prn", "out.prn", false},
        {" LPT1", " LPT1", false},
        {"COM1", "/dev/ttyS0", true},
        {"com1:", "/dev/ttyS0", true},
        {"AUX", "/dev/ttyS0", true},
        {"aux:", "/dev/ttyS0", true},
        {"COM2", "/dev/ttyS1", true},
        {"Com3:", "/dev/ttyS2", true},
        {"COM4", "/dev/ttyS3", true},
        {"NUL", "/dev/null", true},
        {"nul:", "/dev/null", true},
        {"COM5", "COM5", false},
        {"COM", "COM", false},
        {"NUL::", "NUL::", false},
    };
    for (const auto& c : cases) {
        prt_target t = prt_path(c.port);
        EXPECT_EQ(t.path, c.path) << '"' << c.port << '"';
        EXPECT_EQ(t.dos_device, c.dos) << '"' << c.port << '"';
    }
}

// ---------------------------------------------------------------- dispatch and header check, in process

// The console's type word of a header (the word after the bytes per line),
// or the message that refused it, from the print entry in process.
std::string judged(const testpcx::image& im) {
    const auto r = testjob::in_process(testpcx::header(im));
    if (r.fatal == "Invalid PCX header") return r.fatal;
    const std::string lead = "bytes/line, ";
    const auto at = r.console.find(lead);
    return at == std::string::npos ? r.console : r.console.substr(at + lead.size());
}

TEST(Dispatch, FirstMatchingRuleWins) {
    const std::string mono = "monochrome...", c16 = "16 color...", c256 = "256 color...", none = unsupported;
    const struct {
        int nplanes, bpp;
        std::string type;
    } cases[] = {
        {1, 1, mono},
        {4, 1, c16},
        {4, 0, c16},
        {4, 2, c16},
        {4, 24, c16},
        {1, 8, c256},
        // 8 bits with several planes is RGB (RGBA with four), not palette.
        {4, 8, none},
        {3, 8, none},
        {2, 8, none},
        {0, 8, none},
        {1, 2, none},
        {1, 4, none},
        {2, 1, none},
        {3, 1, none},
        {0, 1, none},
        {1, 0, none},
    };
    for (const auto& c : cases)
        EXPECT_EQ(judged(typed(c.nplanes, c.bpp, 2, 2, 2)), c.type) << c.nplanes << " planes, " << c.bpp << " bits";
}

// Damaged headers: width and height at least 1, bytes per line
// at least 1, the width inside one line (8 pixels a byte for one-bit planes,
// 1 for 8-bit pixels), all without 16-bit wrap-around.
TEST(Dispatch, HeaderFits) {
    const struct {
        const char* name;
        testpcx::image im;
        bool fits;
    } cases[] = {
        {"mono full line", typed(1, 1, 16, 2, 2), true},
        {"mono one pixel", typed(1, 1, 1, 1, 1), true},
        {"mono padded", typed(1, 1, 9, 1, 2), true},
        {"mono one past the line", typed(1, 1, 17, 2, 2), false},
        {"mono width 0", typed(1, 1, 0, 2, 2), false},
        {"mono height 0", typed(1, 1, 16, 0, 2), false},
        {"mono bpl 0", typed(1, 1, 16, 2, 0), false},
        {"mono bpl negative", typed(1, 1, 16, 2, -2), false},
        {"mono widest", bounds(typed(1, 1, 0, 0, 8192), -32768, 32767, 0, 0), true},
        {"mono width wraps", bounds(typed(1, 1, 0, 0, 2), 32767, -32768, 0, 1), false},
        {"mono height wraps", bounds(typed(1, 1, 0, 0, 2), 0, 15, 32767, -32768), false},
        {"c16 full line", typed(4, 1, 16, 2, 2), true},
        {"c16 one past the line", typed(4, 1, 17, 2, 2), false},
        {"c256 full line", typed(1, 8, 2, 2, 2), true},
        {"c256 one past the line", typed(1, 8, 3, 2, 2), false},
        {"c256 eight per byte is too many", typed(1, 8, 16, 2, 2), false},
        {"c256 bpl 0", typed(1, 8, 1, 1, 0), false},
    };
    for (const auto& c : cases) EXPECT_EQ(judged(c.im) != "Invalid PCX header", c.fits) << c.name;
}

// ---------------------------------------------------------------- printer data on standard output

struct stdout_case {
    const char* name;
    std::string cmd;  // a /bin/sh command line run in the folder
    std::string out;  // standard output of the command
    std::string err;  // standard error
    int status;
    std::optional<std::string> got;  // content of got.prn afterwards
};

void PrintTo(const stdout_case& c, std::ostream* os) { *os << c.name; }

class ToStdout : public ::testing::TestWithParam<stdout_case> {};

TEST_P(ToStdout, ConsoleMovesToStderr) {
    const stdout_case& c = GetParam();
    workdir w;
    std::string cmd = c.cmd;
    for (std::size_t at; (at = cmd.find("{dir}")) != std::string::npos;) cmd.replace(at, 5, w.dir.dir.string());
    testrun::result r = testrun::shell(cmd, w.dir.dir);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.status, c.status);
    if (c.got) {
        EXPECT_EQ(testrun::slurp(w.path("got.prn")), *c.got);
    }
    EXPECT_EQ(testrun::slurp(w.path("pic.pcx")), [] {
        bytes b = testpcx::encode(pic_image());
        return std::string(b.begin(), b.end());
    }());
}

INSTANTIATE_TEST_SUITE_P(
    PrinterData, ToStdout,
    ::testing::Values(
        stdout_case{"dev_stdout", "\"$DOTJOB\" pic.pcx /dev/stdout > got.prn", "", pic_console(), 0, pic_job()},
        stdout_case{"dev_fd_1", "\"$DOTJOB\" pic.pcx /dev/fd/1 > got.prn", "", pic_console(), 0, pic_job()},
        stdout_case{"proc_self_fd_1", "\"$DOTJOB\" pic.pcx /proc/self/fd/1 > got.prn", "", pic_console(), 0, pic_job()},
        stdout_case{"same_file_by_name", "\"$DOTJOB\" pic.pcx got.prn > got.prn", "", pic_console(), 0, pic_job()},
        stdout_case{"same_file_other_name", "\"$DOTJOB\" pic.pcx ./sub/../got.prn > got.prn", "", pic_console(), 0,
                    pic_job()},
        stdout_case{"same_file_absolute", "\"$DOTJOB\" pic.pcx {dir}/got.prn > got.prn", "", pic_console(), 0,
                    pic_job()},
        stdout_case{"dev_stdout_not_redirected", "\"$DOTJOB\" pic.pcx /dev/stdout", pic_job(), pic_console(), 0,
                    std::nullopt},
        stdout_case{"dev_stdout_with_switches", "\"$DOTJOB\" -x1 pic /dev/stdout -r300 -i > got.prn", "", pic_console(),
                    0, pic_job(300, 0, 300, true)},
        stdout_case{"pipe", "{ \"$DOTJOB\" pic.pcx /dev/stdout; echo $? > rc; } | cat > got.prn; exit $(cat rc)", "",
                    pic_console(), 0, pic_job()},
        // Errors go to standard error too, also those raised while parsing.
        stdout_case{"missing_image", "\"$DOTJOB\" missing.pcx /dev/stdout > got.prn", "",
                    error("Error opening PCX file") + "dotjob: missing.pcx: No such file or directory\n", 1, ""},
        stdout_case{"invalid_switch", "\"$DOTJOB\" pic.pcx /dev/stdout -q > got.prn", "", error("Invalid Switch"), 1,
                    ""},
        stdout_case{"bad_resolution", "\"$DOTJOB\" -r200 pic.pcx /dev/stdout > got.prn", "", error(res_msg), 1, ""},
        stdout_case{"short_header", "\"$DOTJOB\" short.pcx /dev/stdout > got.prn", "",
                    error("Error reading PCX header"), 1, ""},
        stdout_case{"unsupported", "\"$DOTJOB\" cga.pcx /dev/stdout > got.prn", "",
                    printing("cga.pcx", 16, 2, 4, unsupported) + " done " +
                        "dotjob: cga.pcx: 4 color images print with -g\n\nend-of-program",
                    1, frame(0, 0, 100)},
        // A port that is not standard output's file leaves the console there.
        stdout_case{"other_port", "\"$DOTJOB\" pic.pcx out.prn > got.prn", "", "", 0, pic_console()},
        // A lone "-" is not standard output: it stays "Invalid Switch".
        stdout_case{"lone_dash", "\"$DOTJOB\" pic.pcx - > got.prn", "", "", 1, error("Invalid Switch")}),
    [](const auto& tc) { return std::string(tc.param.name); });

}  // namespace
