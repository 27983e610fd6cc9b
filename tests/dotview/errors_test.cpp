// Bad jobs and bad command lines: the exact messages, the exit status, and
// that a bad job still leaves the page it could draw.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "dotview_test.h"

namespace {

using namespace std::string_literals;
using dvtest::job;

// Joins n copies of s, and gives an empty string when n is 0 or less. The cases use it to go past
// a limit: 20 pairs \x81\xFF unpack to 20 x 128 = 2560 bytes, which is 20480 dots, over the 20000
// allowed.
std::string repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

struct bad_job {
    const char* name;
    // Built from literals with the s suffix, so that a \x00 inside a row is kept as data instead
    // of ending the string.
    std::string job;
    // 0 when the messages are only about unknown commands passed over, 1 for the other complaints
    // in the table.
    int status;
    // Each line ends in \n, which prefixed() relies on to find the next one.
    std::string err;        // without the "dotview: " before each line
    // For a row cut short this counts the bytes that did arrive: 2 of 4 bytes of \xFF give 16.
    long long drawn_black;  // black dots on the page written all the same
};

// Offsets count bytes from the start of the job, with each ~ standing for the single ESC byte. In
// the form feed case ESC*t300R takes bytes 0 to 6, the raster starts at 7, its row at 12 takes
// five bytes of command and one of data, and so the form feed that exposes the missing end is at
// 18. At the end of a job the offset is the job's length. Changing a job's text means counting its
// offsets again. A refused job gets no further message, not even for its unfinished raster.
const bad_job cases[] = {
    {"unknown_command_is_skipped", job("~*r1A~&f100X~(s3W\x01\x02\x03~9~*b1W\x80~*rB"s), 0,
     "offset 5: unknown command ESC&f100X, skipped\n"
     "offset 12: unknown command ESC(s3W, skipped\n"
     "offset 20: unknown command ESC9, skipped\n",
     1},
    {"row_cut_short", job("~*r1A~*b4W\xFF\xFF"s), 1,
     "offset 5: ESC*b4W cut short: 2 of 4 bytes\n"
     "offset 12: missing end raster (ESC*rB) for the raster started at offset 0\n",
     16},
    {"missing_end_raster_at_end_of_job", job("~*r1A~*b1W\xFF"s), 1,
     "offset 11: missing end raster (ESC*rB) for the raster started at offset 0\n", 8},
    {"missing_end_raster_at_form_feed", job("~*t300R~*r1A~*b1W\x0F\f"s), 1,
     "offset 18: missing end raster (ESC*rB) for the raster started at offset 7\n", 4},
    {"missing_end_raster_at_reset", job("~*r1A~*b1W\x01~E"s), 1,
     "offset 11: missing end raster (ESC*rB) for the raster started at offset 0\n", 1},
    {"row_outside_raster_mode", job("~*b2W\xFF\xFF~*r1A~*b1W\x80~*rB~*b5Y"s), 1,
     "offset 0: row data outside raster mode (ESC*b2W), skipped\n"
     "offset 22: row skip outside raster mode (ESC*b5Y), skipped\n",
     1},
    {"stray_bytes", job("text~*r1A\r\n~*rB"s), 1,
     "offset 0: 4 bytes of data outside raster mode, skipped\n"
     "offset 9: 2 bytes of data between raster rows, skipped\n",
     0},
    {"row_too_wide", job("~*r1A~*b1W\x80~*b2501W"s), 1, "offset 11: raster row wider than 20000 dots, job refused\n",
     1},
    {"packed_row_too_wide", job("~*b2M~*r1A~*b40W"s + repeat("\x81\xFF"s, 20)), 1,
     "offset 10: raster row wider than 20000 dots, job refused\n", 0},
    {"raster_too_tall", job("~*r1A" + repeat("~*b0W", 20000) + "~*b1W\x80~*rB"s), 1,
     "offset 100005: raster taller than 20000 rows, job refused\n", 0},
    {"row_skip_too_tall", job("~*r1A~*b1W\x80~*b20000Y~*rB"s), 1,
     "offset 11: raster taller than 20000 rows, job refused\n", 1},
    {"escape_cut_short", job("~*r1A~*b"s), 1,
     "offset 5: job ends inside an escape sequence\n"
     "offset 8: missing end raster (ESC*rB) for the raster started at offset 0\n",
     0},
    {"malformed_escape", job("~*p12\x01~*r1A~*rB"s), 1,
     "offset 0: malformed escape sequence ESC*p12, skipped\n"
     "offset 5: 1 byte of data outside raster mode, skipped\n",
     0},
    {"unsupported_compression_mode", job("~*b5M~*r1A~*b1W\xFF~*rB"s), 1,
     "offset 0: unsupported compression mode 5 (ESC*b5M), rows left blank\n", 0},
    {"run_length_pair_without_its_byte", job("~*b1M~*r1A~*b3W\x01\xF0\x00~*rB"s), 1,
     "offset 17: run-length pair without its byte (ESC*b3W), row drawn as far as it goes\n", 8},
    // PJL lines after a universal exit are passed over; the PCL between is read as ever.
    {"pjl_around_a_bad_job", job("~%-12345X@PJL ENTER LANGUAGE = PCL\r\n~*r1A~*b1W\x80~%-12345X@PJL EOJ\r\n"s), 1,
     "offset 47: missing end raster (ESC*rB) for the raster started at offset 36\n", 1},
    {"pjl_only_after_a_universal_exit", job("@PJL ENTER LANGUAGE = PCL\r\n~*r1A~*b1W\x80~*rB"s), 1,
     "offset 0: 27 bytes of data outside raster mode, skipped\n", 1},
    {"unsupported_resolution", job("~*t72R~*r1A~*b1W\xFF~*rB"s), 1,
     "offset 0: unsupported raster resolution 72 (ESC*t72R), keeping 75 dpi\n", 8},
    {"raster_at_another_resolution", job("~*t300R~*r1A~*b1W\x80~*rB~*t150R~*r1A~*b1W\x80~*rB"s), 1,
     "offset 29: raster at 150 dpi on a page begun at 300 dpi, not drawn\n", 1},
};

// GoogleTest finds this by argument lookup, so it has to stay in the namespace of bad_job. Without
// it a failure would dump the raw bytes of the struct.
void PrintTo(const bad_job& c, std::ostream* os) { *os << c.name; }

// Puts the program's name before each line: "a\nb\n" becomes "dotview: a\ndotview: b\n", and an
// empty text stays empty. A last line without its \n would make end + 1 wrap to 0 and the loop
// start again from the top.
std::string prefixed(const std::string& lines) {
    std::string out;
    std::size_t at = 0;
    while (at < lines.size()) {
        std::size_t end = lines.find('\n', at);
        out += "dotview: " + lines.substr(at, end + 1 - at);
        at = end + 1;
    }
    return out;
}

class DotviewBadJob : public testing::TestWithParam<bad_job> {};

TEST_P(DotviewBadJob, ReportsTheOffsetAndStillWritesThePage) {
    const bad_job& c = GetParam();
    dvtest::viewed v = dvtest::view(c.job);
    EXPECT_EQ(v.run.err, prefixed(c.err));
    EXPECT_EQ(v.run.status, c.status);
    EXPECT_NE(v.run.out, "");
    // The dots hold 0 or 1, so their sum is the number of black ones.
    long long black = 0;
    for (auto d : v.png.dots) black += d;
    // Needed beside the count: a page with no dots at all would also add up to the 0 that several
    // cases expect.
    EXPECT_GT(v.png.width, 0);
    EXPECT_EQ(black, c.drawn_black);
}

// The case names become part of the test names, so they must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(BadJobs, DotviewBadJob, testing::ValuesIn(cases),
                         [](const auto& tc) { return std::string(tc.param.name); });

// The largest raster allowed is drawn, clipped to the paper.
TEST(DotviewLimits, RowOfTwentyThousandDotsIsAccepted) {
    // 2500 bytes are exactly 20000 dots; one byte more is the row_too_wide case above. Letter at
    // 75 dpi is 638 dots wide and the row starts at dot 18, so 620 dots show and 19380 are
    // clipped, which is 258.40 in at 75 dpi.
    dvtest::viewed v = dvtest::view(job("~*r1A~*b2500W"s + std::string(2500, '\xFF') + job("~*rB")));
    EXPECT_EQ(v.run.err, "");
    EXPECT_EQ(v.run.status, 0);
    EXPECT_EQ(v.run.out,
              "75 dpi, origin 18,37 dots (0.24,0.49 in), 20000x1 dots (266.67x0.01 in), "
              "runs 258.40 in past the right edge of letter, 19380 dots clipped\n");
}

TEST(DotviewCommandLine, UsageErrorsExitTwo) {
    const std::string usage = "usage: dotview JOB OUT.png [--page SIZE]\n       dotview --info JOB [--page SIZE]\n";
    const std::string papers = "letter, legal, executive, ledger, a3, a4, a5, monarch, com10, dl, c5, b5";
    // Mistakes in the arguments are followed by the usage text; a file that cannot be read or
    // written gets its own line alone.
    const struct {
        const char* args;
        std::string err;
    } usage_cases[] = {
        {"", usage},
        {"job.pcl", usage},
        {"job.pcl a.png b.png", "dotview: too many arguments\n" + usage},
        {"job.pcl page.png --page a6", "dotview: unknown page size 'a6' (" + papers + ")\n" + usage},
        {"job.pcl page.png --page", "dotview: --page needs a paper size (" + papers + ")\n" + usage},
        {"--info job.pcl page.png", "dotview: too many arguments\n" + usage},
        {"--info", usage},
        {"job.pcl page.png -x", "dotview: unknown option '-x'\n" + usage},
        {"missing.pcl page.png", "dotview: cannot read missing.pcl: No such file or directory\n"},
        {"job.pcl no/such/dir/page.png", "dotview: cannot write no/such/dir/page.png: No such file or directory\n"},
    };
    for (const auto& c : usage_cases) {
        SCOPED_TRACE(c.args);
        dvtest::scratch dir;
        // The job is there but empty, so the case with the missing folder fails on its output and
        // not on its input.
        dvtest::write_bytes(dir / "job.pcl", "");
        // The arguments go to the shell unquoted so that it splits them into words; only the
        // program's path is quoted.
        dvtest::outcome r = dvtest::run(dir, dvtest::quote(DOTVIEW_BIN) + " " + c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, "");
    }

    // Asked for, the usage text goes to standard output with status 0; after a mistake the same
    // text goes to standard error with status 2.
    dvtest::scratch dir;
    dvtest::outcome help = dvtest::run(dir, dvtest::quote(DOTVIEW_BIN) + " --help");
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out, usage);

    dvtest::outcome version = dvtest::run(dir, dvtest::quote(DOTVIEW_BIN) + " --version");
    EXPECT_EQ(version.status, 0);
    // DOTJOB_VERSION has to be a string literal, since it is joined to its neighbours by the
    // compiler.
    EXPECT_EQ(version.out, "dotview " DOTJOB_VERSION "\n");
    EXPECT_EQ(version.err, "");
}

// The folder's files by content, links by target, folders by a mark; the
// captured streams left out.
std::map<std::string, std::string> folder(const dvtest::scratch& dir) {
    std::map<std::string, std::string> files;
    for (const auto& e : dvtest::fs::directory_iterator(dir / "")) {
        const std::string name = e.path().filename().string();
        // The run itself adds these two, so counting them would make the folder differ before and
        // after.
        if (name == "stdout" || name == "stderr") continue;
        // Links are tested first because is_directory() and reading both follow them: link.png
        // would otherwise be listed with the job's own bytes, and a link replaced by a copy would
        // go unnoticed.
        if (e.is_symlink()) files[name] = "-> " + dvtest::fs::read_symlink(e.path()).string();
        else if (e.is_directory()) files[name] = "<dir>";
        else files[name] = dvtest::read_text(e.path());
    }
    return files;
}

// The job named again as the output, under any name, is refused before
// anything is written.
TEST(DotviewCommandLine, OutputThatIsTheJobIsRefused) {
    // Between them the cases rule out a check by name. The hard link shares no path with the job
    // even once links are resolved, and a job on standard input has no name to compare, so the
    // files themselves must be matched.
    const struct {
        const char* args;
        std::string err;
    } same_file[] = {
        {"job.prn job.prn", "cannot write job.prn: it is the same file as the job job.prn"},
        {"job.prn ./job.prn", "cannot write ./job.prn: it is the same file as the job job.prn"},
        {"./sub/../job.prn job.prn --page a4", "cannot write job.prn: it is the same file as the job ./sub/../job.prn"},
        {"job.prn link.png", "cannot write link.png: it is the same file as the job job.prn"},
        {"link.png job.prn", "cannot write job.prn: it is the same file as the job link.png"},
        {"job.prn hard.png", "cannot write hard.png: it is the same file as the job job.prn"},
        {"- job.prn < job.prn", "cannot write job.prn: it is the same file as the job on standard input"},
        {"- /dev/stdin < job.prn", "cannot write /dev/stdin: it is the same file as the job on standard input"},
    };
    const std::string sent = job("~*r1A~*b1W\x80~*rB");
    for (const auto& c : same_file) {
        SCOPED_TRACE(c.args);
        dvtest::scratch dir;
        dvtest::write_bytes(dir / "job.prn", sent);
        // The system looks up sub before it applies the .. after it, so ./sub/../job.prn opens
        // only if this folder exists.
        dvtest::fs::create_directory(dir / "sub");
        // A relative target is resolved from the link's own folder, so it reaches the job beside
        // it.
        dvtest::fs::create_symlink("job.prn", dir / "link.png");
        dvtest::fs::create_hard_link(dir / "job.prn", dir / "hard.png");
        // Taken after the links are made and before the run, so that any file added, removed or
        // altered by the run shows up.
        const auto before = folder(dir);
        dvtest::outcome r = dvtest::run(dir, dvtest::quote(DOTVIEW_BIN) + " " + c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, "dotview: " + c.err + "\n");
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(folder(dir), before);
        EXPECT_EQ(dvtest::read_text(dir / "job.prn"), sent);
    }
}

// A later page's file is checked too, before it is opened: the pages
// before it are written, the job is left as it was.
TEST(DotviewCommandLine, LaterPageThatIsTheJobIsRefused) {
    dvtest::scratch dir;
    const std::string sent = job("~*r1A~*b1W\x80~*rB\f~*r1A~*b1W\x80~*rB");
    // The job takes the name that the second page of page.png will be given, so the clash appears
    // only once page one is done.
    dvtest::write_bytes(dir / "page-2.png", sent);
    dvtest::outcome r = dvtest::run(dir, dvtest::quote(DOTVIEW_BIN) + " page-2.png page.png");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "dotview: cannot write page-2.png: it is the same file as the job page-2.png\n");
    // No summary is printed, not even for the page already written.
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(dvtest::read_text(dir / "page-2.png"), sent);
    // Dot 18,37 is where a raster at the home position begins at 75 dpi, so this shows that page
    // one was drawn and not merely created.
    EXPECT_TRUE(dvtest::read_png(dir / "page.png").at(18, 37));
}

}  // namespace
