// The command line in process: parse_args, is_switch and named_port, with
// the '/' path rule, origins that do not scan or fall out of range, and
// arguments of any length.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "console.h"
#include "app/cli.h"
#include "pcl/pcl.h"

namespace {

// What parse_args made of the arguments from a fresh job, and the message of
// a fatal, if any.
struct parsed {
    // Empty when parse_args returned; otherwise the text of the fatal_error it threw.
    std::optional<std::string> err;
    // Kept after a fatal too, so a test can see which switches had already taken effect.
    cli_job j;
};

// Runs parse_args on the arguments (argument 0, the program name, is added).
parsed parse(const std::vector<std::string>& args) {
    parsed p;
    // The strings are copied because argv needs writable char pointers. All of them must be in
    // store before the first pointer is taken, since a vector that grows moves its strings and
    // would leave earlier pointers dangling.
    std::vector<std::string> store{"dotjob"};
    store.insert(store.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& s : store) argv.push_back(s.data());
    // The closing null follows the C convention for argv and isn't counted: for the one argument
    // pic, argc is 2 and argv has three entries.
    argv.push_back(nullptr);
    try {
        // p.j is filled in place, so values set before a throw survive it. An exception of another
        // type is not caught here and fails the test.
        parse_args(p.j, static_cast<int>(store.size()), argv.data());
    } catch (const fatal_error& e) {
        p.err = e.msg;
    }
    return p;
}

// Builds the same argv as parse but asks named_port, which gets no job to fill. There is no catch:
// a fatal raised here would fail the test, and the NamedPort cases with bad switches rely on none
// being raised.
std::string port_of(const std::vector<std::string>& args) {
    std::vector<std::string> store{"dotjob"};
    store.insert(store.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& s : store) argv.push_back(s.data());
    argv.push_back(nullptr);
    return named_port(static_cast<int>(store.size()), argv.data());
}

using testcon::res_msg;
// The messages are compared whole, so a change of wording in the program has to be made here as
// well.
const std::string bad_switch = "Invalid Switch";
const std::string no_file = "No PCX file name given.";
const std::string out_of_range = "Origin out of range";
const std::string comp_msg = "Compression may only be 0, 2 or 3";

// What a case expects of the job, starting from the defaults of a fresh one, so that a case names
// only what its arguments change. AFreshJobHoldsEveryDefault checks the same defaults on cli_job
// itself, and the two must be changed together.
struct settings {
    std::string pcx_file;
    std::string prt_port = "LPT1";
    int resolution = 100;
    int invert = 0;
    int x_origin = 0;
    int y_origin = 0;
    int compression = 0;
};

struct accepted_case {
    // Becomes the last part of the test's name, so it must be unique in the suite and use only
    // letters, digits and underscores, or googletest refuses to register it.
    const char* name;
    std::vector<std::string> args;
    settings want;
};

// googletest finds this overload by the argument's type and prints the name on a failure in place
// of the raw bytes of the struct. The arguments aren't shown, which keeps the long cases readable.
void PrintTo(const accepted_case& c, std::ostream* os) { *os << c.name; }

class Accepted : public ::testing::TestWithParam<accepted_case> {};

TEST_P(Accepted, FillsTheSettings) {
    const accepted_case& c = GetParam();
    // The binding follows the order of the members of parsed, so err must stay its first.
    const auto [err, j] = parse(c.args);
    // A fatal stops the test here, as the job would be half filled. The message is built only when
    // the check fails, and then err has a value to dereference.
    ASSERT_FALSE(err) << *err;
    EXPECT_EQ(j.pcx_file, c.want.pcx_file);
    EXPECT_EQ(j.prt_port, c.want.prt_port);
    EXPECT_EQ(j.settings.resolution, c.want.resolution);
    EXPECT_EQ(j.settings.invert, c.want.invert != 0);
    EXPECT_EQ(j.settings.x_origin, c.want.x_origin);
    EXPECT_EQ(j.settings.y_origin, c.want.y_origin);
    EXPECT_EQ(j.settings.compression, c.want.compression);
    // The console is chosen from named_port before parse_args runs: both
    // must find the same port.
    EXPECT_EQ(port_of(c.args), c.want.prt_port);
}

// f is the name after the ".pcx" rule, not as typed: the argument pic is expected as pic.pcx.
settings file(const std::string& f) {
    settings s;
    s.pcx_file = f;
    return s;
}
// This and the helpers below take the settings by value and return the changed copy, so they nest:
// with_port(with_res(file("pic.pcx"), 300), "LPT2") changes the port and the resolution and leaves
// the other fields as file made them.
settings with_port(settings s, const std::string& p) {
    s.prt_port = p;
    return s;
}
settings with_res(settings s, int r) {
    s.resolution = r;
    return s;
}
settings with_invert(settings s) {
    s.invert = 1;
    return s;
}
// Sets both origins at once, so a case that moves one passes 0 for the other; nested twice, the
// outer call would win for both.
settings with_xy(settings s, int x, int y) {
    s.x_origin = x;
    s.y_origin = y;
    return s;
}
settings with_comp(settings s, int c) {
    s.compression = c;
    return s;
}

// No dot in 1000 characters, so the parser must find room for four more when it adds ".pcx".
const std::string long_name(1000, 'a');
const std::string long_dotted = std::string(300, 'b') + "." + std::string(300, 'c');
const std::string long_port = std::string(500, 'p') + ".prn";
// 402 characters with a second '/' after the run of d, which makes it a path and not a switch;
// with no dot it still gets ".pcx".
const std::string long_path = "/" + std::string(200, 'd') + "/" + std::string(200, 'e');

// An origin is 300 times the value plus 0.5, cut toward zero, so negative values don't mirror
// positive ones: 1 gives 300.5 and then 300, while -1 gives -299.5 and then -299. The same sum
// sets the ends of the range: 109.2235 gives 32767.55 and so 32767, the largest allowed, and
// -109.2315 gives -32768.95 and so -32768, the smallest. A repeated number replaces the earlier
// one, but a value that can't be read leaves it alone, except after the letter c, where it selects
// the automatic mode.
INSTANTIATE_TEST_SUITE_P(
    CommandLine, Accepted,
    ::testing::Values(
        // The classic example, pic -r150 -x1 -y0.5: prt_port stays "LPT1".
        accepted_case{
            "worked_example", {"pic", "-r150", "-x1", "-y0.5"}, with_xy(with_res(file("pic.pcx"), 150), 300, 150)},
        // The ".pcx" rule.
        accepted_case{"no_dot_gets_pcx", {"pic"}, file("pic.pcx")},
        accepted_case{"dot_kept", {"pic.img"}, file("pic.img")},
        accepted_case{"dos_relative_path_kept", {"..\\art\\pic"}, file("..\\art\\pic")},
        accepted_case{"posix_relative_path_kept", {"../art/pic"}, file("../art/pic")},
        accepted_case{"trailing_dot_kept", {"pic."}, file("pic.")},
        accepted_case{"empty_argument_is_positional", {""}, file(".pcx")},
        accepted_case{"port_keeps_its_name", {"pic", "out"}, with_port(file("pic.pcx"), "out")},
        // Positional arguments: the last port wins.
        accepted_case{"three_positionals", {"a", "b", "c"}, with_port(file("a.pcx"), "c")},
        accepted_case{"mixed_order",
                      {"-i", "pic", "-r300", "LPT2", "-y1"},
                      with_xy(with_invert(with_port(with_res(file("pic.pcx"), 300), "LPT2")), 0, 300)},
        accepted_case{"switches_first", {"-x1", "-r75", "pic"}, with_xy(with_res(file("pic.pcx"), 75), 300, 0)},
        // '?' only counts as the first argument, and that is the entry's
        // business: for parse_args it is an ordinary positional argument.
        accepted_case{"question_mark_later_is_port", {"pic", "?"}, with_port(file("pic.pcx"), "?")},
        accepted_case{"question_mark_x_later_is_port", {"pic", "?x"}, with_port(file("pic.pcx"), "?x")},
        // Resolution.
        accepted_case{"upper_case_letter", {"pic", "-R150"}, with_res(file("pic.pcx"), 150)},
        accepted_case{"slash_switch", {"pic", "/r150"}, with_res(file("pic.pcx"), 150)},
        accepted_case{"slash_upper_switch", {"pic", "/R150"}, with_res(file("pic.pcx"), 150)},
        accepted_case{"r75", {"pic", "-r75"}, with_res(file("pic.pcx"), 75)},
        accepted_case{"r100", {"pic", "-r100"}, with_res(file("pic.pcx"), 100)},
        accepted_case{"r300", {"pic", "-r300"}, with_res(file("pic.pcx"), 300)},
        accepted_case{"r600_passes", {"pic", "-r600"}, with_res(file("pic.pcx"), 600)},
        accepted_case{"trailing_text_ignored", {"pic", "-r300dpi"}, with_res(file("pic.pcx"), 300)},
        accepted_case{"no_number_keeps_default", {"pic", "-rabc"}, file("pic.pcx")},
        accepted_case{"no_number_keeps_earlier", {"pic", "-r150", "-rabc"}, with_res(file("pic.pcx"), 150)},
        accepted_case{"empty_value_keeps", {"pic", "-r300", "-r"}, with_res(file("pic.pcx"), 300)},
        accepted_case{"leading_blank_scans", {"pic", "-r 150"}, with_res(file("pic.pcx"), 150)},
        accepted_case{"plus_sign_scans", {"pic", "-r+150"}, with_res(file("pic.pcx"), 150)},
        accepted_case{"last_r_wins", {"pic", "-r150", "-r300", "-r75"}, with_res(file("pic.pcx"), 75)},
        // Invert: only the letter counts.
        accepted_case{"i", {"pic", "-i"}, with_invert(file("pic.pcx"))},
        accepted_case{"invert_word", {"pic", "-invert"}, with_invert(file("pic.pcx"))},
        accepted_case{"slash_upper_i", {"pic", "/I"}, with_invert(file("pic.pcx"))},
        accepted_case{"i_twice", {"-i", "pic", "-i"}, with_invert(file("pic.pcx"))},
        // Origins: trunc(300 * v + 0.5) toward zero.
        accepted_case{"x1", {"pic", "-x1"}, with_xy(file("pic.pcx"), 300, 0)},
        accepted_case{"x0_5", {"pic", "-x0.5"}, with_xy(file("pic.pcx"), 150, 0)},
        accepted_case{"x_minus_1", {"pic", "-x-1"}, with_xy(file("pic.pcx"), -299, 0)},
        accepted_case{"y2_25", {"pic", "-y2.25"}, with_xy(file("pic.pcx"), 0, 675)},
        accepted_case{"slash_x_minus_1", {"pic", "/x-1"}, with_xy(file("pic.pcx"), -299, 0)},
        accepted_case{"upper_x_y", {"pic", "-X1", "/Y0.5"}, with_xy(file("pic.pcx"), 300, 150)},
        accepted_case{"x_minus_half", {"pic", "-x-0.5"}, with_xy(file("pic.pcx"), -149, 0)},
        accepted_case{"truncation_toward_zero", {"pic", "-x-0.002"}, with_xy(file("pic.pcx"), 0, 0)},
        accepted_case{"x_minus_hundredth", {"pic", "-x-0.01"}, with_xy(file("pic.pcx"), -2, 0)},
        accepted_case{"leading_point", {"pic", "-x.5"}, with_xy(file("pic.pcx"), 150, 0)},
        accepted_case{"exponent", {"pic", "-y1e0"}, with_xy(file("pic.pcx"), 0, 300)},
        accepted_case{"trailing_text", {"pic", "-x1in"}, with_xy(file("pic.pcx"), 300, 0)},
        accepted_case{"last_x_wins", {"pic", "-x1", "-x2"}, with_xy(file("pic.pcx"), 600, 0)},
        accepted_case{"last_y_wins", {"-y2", "pic", "-y0.5"}, with_xy(file("pic.pcx"), 0, 150)},
        // Compression: a number 0, 2 or 3, or the smallest mode row by row
        // when no number follows the letter.
        accepted_case{"c_alone_is_auto", {"pic", "-c"}, with_comp(file("pic.pcx"), pcl_compress_auto)},
        accepted_case{"compress_word_is_auto", {"pic", "-compress"}, with_comp(file("pic.pcx"), pcl_compress_auto)},
        accepted_case{"c0", {"pic", "-c0"}, file("pic.pcx")},
        accepted_case{"c2", {"pic", "-c2"}, with_comp(file("pic.pcx"), 2)},
        accepted_case{"slash_upper_c3", {"pic", "/C3"}, with_comp(file("pic.pcx"), 3)},
        accepted_case{"upper_c_alone", {"-C", "pic"}, with_comp(file("pic.pcx"), pcl_compress_auto)},
        accepted_case{"c_trailing_text", {"pic", "-c3rows"}, with_comp(file("pic.pcx"), 3)},
        accepted_case{"c_leading_blank_and_plus", {"pic", "-c +2"}, with_comp(file("pic.pcx"), 2)},
        accepted_case{"last_c_wins", {"pic", "-c2", "-c"}, with_comp(file("pic.pcx"), pcl_compress_auto)},
        accepted_case{"c0_after_c", {"pic", "-c", "-c0"}, file("pic.pcx")},
        accepted_case{"c_with_the_rest",
                      {"-c3", "pic", "-i", "-r600", "-x1"},
                      with_comp(with_xy(with_invert(with_res(file("pic.pcx"), 600)), 300, 0), 3)},
        // A value that does not scan leaves the origin unchanged.
        accepted_case{"x_no_number_keeps_default", {"pic", "-xabc"}, file("pic.pcx")},
        accepted_case{"x_no_number_keeps_earlier", {"pic", "-x1", "-xabc"}, with_xy(file("pic.pcx"), 300, 0)},
        accepted_case{"y_empty_keeps_earlier", {"pic", "-y0.5", "-y"}, with_xy(file("pic.pcx"), 0, 150)},
        accepted_case{"x_sign_alone_keeps", {"pic", "-x1", "-x-"}, with_xy(file("pic.pcx"), 300, 0)},
        // The signed 16-bit range is the limit, both ends inclusive.
        accepted_case{"x_top_of_range", {"pic", "-x109.2235"}, with_xy(file("pic.pcx"), 32767, 0)},
        accepted_case{"y_bottom_of_range", {"pic", "-y-109.2315"}, with_xy(file("pic.pcx"), 0, -32768)},
        // '/' followed by a further '/' is a path.
        accepted_case{"absolute_image", {"/home/u/pic.pcx"}, file("/home/u/pic.pcx")},
        accepted_case{"absolute_image_no_dot", {"/tmp/art/pic"}, file("/tmp/art/pic.pcx")},
        accepted_case{"absolute_port", {"pic", "/dev/usb/lp0"}, with_port(file("pic.pcx"), "/dev/usb/lp0")},
        accepted_case{"absolute_both",
                      {"/a/pic.pcx", "/dev/stdout", "-r150"},
                      with_res(with_port(file("/a/pic.pcx"), "/dev/stdout"), 150)},
        accepted_case{"double_slash_is_path", {"pic", "//"}, with_port(file("pic.pcx"), "//")},
        accepted_case{"trailing_slash_is_path", {"pic", "/x1/"}, with_port(file("pic.pcx"), "/x1/")},
        accepted_case{"dash_with_slash_is_switch", {"pic", "-x1/2"}, with_xy(file("pic.pcx"), 300, 0)},
        // Arguments of any length are taken whole.
        accepted_case{"long_image_name", {long_name}, file(long_name + ".pcx")},
        accepted_case{"long_dotted_image_name", {long_dotted}, file(long_dotted)},
        accepted_case{"long_port", {"pic", long_port}, with_port(file("pic.pcx"), long_port)},
        accepted_case{"long_absolute_path", {long_path}, file(long_path + ".pcx")},
        accepted_case{"long_switch", {"pic", "-r150" + std::string(500, 'z')}, with_res(file("pic.pcx"), 150)},
        accepted_case{
            "long_origin_text", {"pic", "-x0." + std::string(400, '0') + "5"}, with_xy(file("pic.pcx"), 0, 0)}),
    [](const auto& tc) { return std::string(tc.param.name); });

struct refused_case {
    const char* name;
    std::vector<std::string> args;
    std::string msg;
};

void PrintTo(const refused_case& c, std::ostream* os) { *os << c.name; }

class Refused : public ::testing::TestWithParam<refused_case> {};

TEST_P(Refused, EndsThroughFatal) {
    const refused_case& c = GetParam();
    const auto err = parse(c.args).err;
    // Must stop here when no fatal came, because the next line dereferences err.
    ASSERT_TRUE(err) << "accepted";
    EXPECT_EQ(*err, c.msg);
}

// Some big numbers would look valid after a wrap: 65636 - 65536 is 100, 4294967298 less 2 to the
// 32nd is 2, and 218.45 gives 65535.5, which cut to 65535 would be -1 in 16 signed bits. A range
// check made after narrowing would let them through. The origins just past the ends depend on the
// rounding: 109.2252 gives 32768.06 and -109.2318 gives -32769.04, each one step too far.
INSTANTIATE_TEST_SUITE_P(
    CommandLine, Refused,
    ::testing::Values(
        refused_case{"r200", {"pic", "-r200"}, res_msg}, refused_case{"r0", {"pic", "-r0"}, res_msg},
        refused_case{"r_negative", {"pic", "-r-100"}, res_msg}, refused_case{"r601", {"pic", "-r601"}, res_msg},
        refused_case{"r_huge", {"pic", "-r99999999999999999999"}, res_msg},
        refused_case{"r_wraps_to_100_in_16_bits", {"pic", "-r65636"}, res_msg},
        // Each r is checked as it comes: a later valid one does not help.
        refused_case{"bad_then_good", {"pic", "-r200", "-r150"}, res_msg},
        refused_case{"good_then_bad", {"pic", "-r150", "-r200"}, res_msg},
        refused_case{"bad_before_file", {"-r200", "pic"}, res_msg},
        refused_case{"dash_alone", {"pic", "-"}, bad_switch}, refused_case{"slash_alone", {"pic", "/"}, bad_switch},
        refused_case{"q", {"pic", "-q"}, bad_switch}, refused_case{"upper_q", {"pic", "-Q"}, bad_switch},
        refused_case{"slash_question", {"/?"}, bad_switch}, refused_case{"dash_question", {"pic", "-?"}, bad_switch},
        refused_case{"digit_letter", {"pic", "-1"}, bad_switch},
        refused_case{"double_dash", {"pic", "--x1"}, bad_switch}, refused_case{"dash_slash", {"pic", "-/"}, bad_switch},
        // '/' with no further '/' is still a switch.
        refused_case{"slash_name_is_switch_o",
                     {"pic", "/out.prn"},
                     "Orientation may only be auto, portrait, landscape, reverse-landscape or reverse-portrait"},
        refused_case{"bad_switch_before_file", {"-q", "pic"}, bad_switch},
        // The first fatal wins; no file name is judged after it.
        refused_case{"bad_switch_alone", {"-q"}, bad_switch}, refused_case{"nothing", {}, no_file},
        refused_case{"only_switches", {"-i", "-r150", "-x1", "-y0.5"}, no_file},
        refused_case{"only_i", {"-i"}, no_file},
        // Origins outside the signed 16-bit range, or not finite.
        refused_case{"x110", {"pic", "-x110"}, out_of_range},
        refused_case{"x_minus_110", {"pic", "-x-110"}, out_of_range},
        refused_case{"y110", {"pic", "-y110"}, out_of_range},
        refused_case{"x_just_over_top", {"pic", "-x109.2252"}, out_of_range},
        refused_case{"y_just_under_bottom", {"pic", "-y-109.2318"}, out_of_range},
        refused_case{"x_inf", {"pic", "-xinf"}, out_of_range},
        refused_case{"y_minus_inf", {"pic", "-y-INF"}, out_of_range},
        refused_case{"x_nan", {"pic", "-xnan"}, out_of_range},
        refused_case{"y_overflowing_double", {"pic", "-y1e400"}, out_of_range},
        refused_case{"x_would_wrap_to_small", {"pic", "-x218.45"}, out_of_range},
        refused_case{"range_checked_before_later_value", {"pic", "-x200", "-x1"}, out_of_range},
        // Compression: any number but 0, 2 and 3, checked as it comes.
        refused_case{"c1", {"pic", "-c1"}, comp_msg}, refused_case{"c4", {"pic", "/C4"}, comp_msg},
        refused_case{"c_negative", {"pic", "-c-2"}, comp_msg},
        refused_case{"c_huge", {"pic", "-c99999999999999999999"}, comp_msg},
        refused_case{"c_wraps_to_2_in_32_bits", {"pic", "-c4294967298"}, comp_msg},
        refused_case{"c_bad_then_good", {"pic", "-c1", "-c2"}, comp_msg},
        refused_case{"c_bad_before_file", {"-c5", "pic"}, comp_msg},
        refused_case{"c_bad_before_bad_switch", {"pic", "-c9", "-q"}, comp_msg}),
    [](const auto& tc) { return std::string(tc.param.name); });

// The state left when a fatal is raised: switches before it have taken
// effect, the rest have not been looked at.
TEST(ParseArgs, FatalStopsTheWalkWhereItIs) {
    // The walk takes pic, sets 150 and stops at -r200; -x1 is never reached.
    const auto [err, j] = parse({"pic", "-r150", "-r200", "-x1"});
    EXPECT_EQ(err, res_msg);
    // The refused 200 must not overwrite the 150 before it.
    EXPECT_EQ(j.settings.resolution, 150);
    EXPECT_EQ(j.settings.x_origin, 0);
    // The suffix is already there, so it has to be added when the argument is met and not after
    // the walk.
    EXPECT_EQ(j.pcx_file, "pic.pcx");
}

TEST(ParseArgs, AFreshJobHoldsEveryDefault) {
    const cli_job j;
    EXPECT_EQ(j.pcx_file, "");
    EXPECT_EQ(j.prt_port, "LPT1");
    EXPECT_EQ(j.settings.resolution, 100);
    EXPECT_FALSE(j.settings.invert);
    EXPECT_EQ(j.settings.x_origin, 0);
    EXPECT_EQ(j.settings.y_origin, 0);
    EXPECT_EQ(j.settings.compression, 0);
}

// The documented conversion for x and y, with "%lf", to cross-check the
// scanner on texts where a C scanf and the program must agree.
TEST(ParseArgs, OriginMatchesScanfFormula) {
    // Every value stays inside the 16-bit range, the largest being 100, or 30000 after the
    // conversion, so none may end in a fatal. The list includes leading blanks, a plus sign,
    // trailing text and a hexadecimal float: 0x1p1 is 2 and gives 600.
    const char* texts[] = {"0",    "1",     "0.5",   "-1",      "2.25",     "-0.5",    "3.3333", "-3.3333",
                           "7.99", "-7.99", "1e-3",  "-1e-3",   "0.0017",   "-0.0017", "100",    "-100",
                           "  2",  "+1.5",  "12abc", "0.99999", "-0.99999", "50.5",    "-50.5",  "0x1p1"};
    for (const char* t : texts) {
        double v = 0;
        ASSERT_EQ(std::sscanf(t, "%lf", &v), 1) << t;
        // The sum is made in double before the cut: 0.0017 gives 1.01 and so 1, and -0.0017 gives
        // -0.01 and so 0.
        const int want = static_cast<int>(std::trunc(300.0 * v + 0.5));
        // One text goes to both switches, so the two origins must convert alike; for -1 the
        // arguments are -x-1 and -y-1.
        const auto [err, j] = parse({"pic", std::string("-x") + t, std::string("-y") + t});
        ASSERT_FALSE(err) << t;
        EXPECT_EQ(j.settings.x_origin, want) << t;
        EXPECT_EQ(j.settings.y_origin, want) << t;
    }
}

struct switch_case {
    const char* arg;
    bool is;
};

TEST(IsSwitch, DashAlwaysSlashWithoutFurtherSlash) {
    // The first character decides, and for '/' another one anywhere later turns the argument into
    // a path, even at the very end as in /x1/. A dash makes a switch whatever follows, so -x1/2
    // counts and -dev/lp0 does too. Whether the letter is known isn't asked: /out.prn is a switch
    // here, and parse_args then judges its letter o.
    const switch_case cases[] = {
        {"-", true},
        {"/", true},
        {"-i", true},
        {"/i", true},
        {"/R150", true},
        {"/x-1", true},
        {"/?", true},
        {"/out.prn", true},
        {"-x1/2", true},
        {"-/", true},
        {"--", true},
        {"-dev/lp0", true},
        {"/dev/lp0", false},
        {"//", false},
        {"/x1/", false},
        {"/home/u/pic.pcx", false},
        {"/a/", false},
        {"pic", false},
        {"", false},
        {"?", false},
        {"a/b", false},
        {"a-b", false},
        {"..\\art\\pic", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_switch(c.arg), c.is) << '"' << c.arg << '"';
}

struct port_case {
    std::vector<std::string> args;
    std::string port;
};

// named_port finds the port without judging any switch, so that a command
// line that will fail still has its console chosen.
TEST(NamedPort, LastPositionalAfterTheImage) {
    // The first positional argument is the image, and each later one replaces the port, so pic, a,
    // b gives b. Switches are skipped wherever they stand, including the unknown -q and the lone
    // dash. /out.prn counts as a switch, which leaves the port at LPT1, and ?x takes the place of
    // the image like an ordinary name.
    const port_case cases[] = {
        {{}, "LPT1"},
        {{"pic"}, "LPT1"},
        {{"pic", "a", "b"}, "b"},
        {{"-i", "pic", "-r150", "/dev/stdout"}, "/dev/stdout"},
        {{"-q", "pic", "out"}, "out"},
        {{"pic", "-r200", "out"}, "out"},
        {{"pic", "out", "-xabc", "-"}, "out"},
        {{"/dev/x/pic.pcx", "/dev/usb/lp0"}, "/dev/usb/lp0"},
        {{"pic", "/out.prn"}, "LPT1"},
        {{"?x", "/dev/stdout"}, "/dev/stdout"},
        {{"pic", long_port}, long_port},
    };
    for (const auto& c : cases) {
        std::string joined;
        // Each argument is cut to 20 characters, so the 504 of long_port don't fill the message,
        // and bracketed, so that the number of arguments can be seen.
        for (const auto& a : c.args) joined += "[" + a.substr(0, 20) + "]";
        EXPECT_EQ(port_of(c.args), c.port) << joined;
    }
}

}  // namespace
