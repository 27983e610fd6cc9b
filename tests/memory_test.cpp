// Running out of memory, end to end: the built program under a limit on its
// address space (as `ulimit -v` sets), from the least under which the job
// still prints down to the least under which the system can start a program
// at all. At every limit the run ends with a message and status 1, or prints
// the whole job: never an abort. Each run's console, status and folder must
// be one of the shapes an ending at some point of the job leaves.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <map>
#include <string>
#include <vector>

#include "console.h"
#include "folder.h"
#include "pcl_reader.h"
#include "pcx_writer.h"
#include "run.h"

namespace {

using testpcx::bytes;

constexpr long kib = 1024;

testrun::result run_limited(const std::vector<std::string>& args, const testrun::fs::path& cwd, long limit) {
    return testrun::dotjob(args, cwd, [limit] {
        const rlimit as{static_cast<rlim_t>(limit), static_cast<rlim_t>(limit)};
        return ::setrlimit(RLIMIT_AS, &as) == 0;
    });
}

struct memory_case {
    const char* name;
    bytes pcx;
    std::string image;     // the image's name on the command line
    std::string port;      // the printer file's name
    std::string progress;  // the console up to and including the image type's text
    std::string routine;   // the routine's own message, if it names one
    bool routine_message;  // the sweep must meet that message
};

void PrintTo(const memory_case& c, std::ostream* os) { *os << c.name; }

bytes mono() {
    testpcx::image im = testpcx::mono(640, 48);
    for (std::size_t i = 0; i < im.data.size(); ++i) im.data[i] = static_cast<std::uint8_t>(i * 7);
    return testpcx::encode(im);
}

// 60000 pixels wide: the routine's plane lines take more than the rest of
// the job together.
bytes wide16() {
    testpcx::image im = testpcx::bounds(testpcx::typed(4, 1, 0, 1, 30000), -27232, 32767, 0, 0);
    im.data.assign(4 * 30000, 0x5A);
    return testpcx::encode(im);
}

bytes color256() {
    testpcx::image im = testpcx::typed(1, 8, 64, 4, 64);
    for (int i = 0; i < 256; ++i) im.data.push_back(static_cast<std::uint8_t>(i));
    for (int i = 0; i < 768; ++i) im.palette.push_back(static_cast<std::uint8_t>(i * 5));
    return testpcx::encode(im);
}

// What one run left, judged against the shapes that a job ended at each of
// its steps leaves; empty when it is one of them, else what is wrong.
std::string judge(const memory_case& c, const testrun::result& r, const testfolder::snapshot& before,
                  const testfolder::snapshot& after, const std::string& whole_job, std::map<std::string, int>& seen) {
    testfolder::snapshot others = after;
    others.erase(c.port);
    if (testfolder::changes(before, others) != "") return "the folder changed: " + testfolder::changes(before, others);
    if (r.err != "") return "standard error: " + r.err;
    const std::string* prn = after.count(c.port) ? &after.at(c.port) : nullptr;

    const std::string empty;
    const std::string framed = testpcl::start(0, 0, 100) + testpcl::end_raster;
    struct shape {
        const char* name;
        std::string out;
        int status;
        std::vector<const std::string*> prn;  // what the printer file may hold; null: no such file
    };
    std::vector<shape> shapes = {
        {"before the job", testcon::refused("Out of memory"), 1, {nullptr, &empty}},
        {"before the start commands", testcon::banner + "\nPrinting '" + c.image + "'...Out of memory\n", 1, {&empty}},
        {"in the image routine", c.progress + "Out of memory\n", 1, {&framed}},
        {"printed", c.progress + testcon::done, 0, {&whole_job}},
    };
    if (!c.routine.empty())
        shapes.push_back({"in the image routine, named", c.progress + c.routine + "\n", 1, {&framed}});
    for (const shape& s : shapes) {
        if (r.out != s.out || r.status != s.status) continue;
        for (const std::string* want : s.prn)
            if (want ? prn && *prn == *want : !prn) {
                ++seen[s.name];
                return "";
            }
        return std::string(s.name) + ": the printer file holds " +
               (prn ? std::to_string(prn->size()) + " bytes" : "nothing");
    }
    return "status " + std::to_string(r.status) + ", console " + testing::PrintToString(r.out);
}

class OutOfMemory : public ::testing::TestWithParam<memory_case> {};

TEST_P(OutOfMemory, EveryLimitEndsWithAMessage) {
#ifdef DOTJOB_SANITIZED
    GTEST_SKIP() << "the sanitizers' shadow memory cannot be mapped under a tight address-space limit";
#endif
    const memory_case& c = GetParam();
    testrun::scratch dir;
    testpcx::write_file(dir.path(c.image), c.pcx);
    const testfolder::snapshot before = testfolder::take(dir.dir);
    const std::vector<std::string> args{c.image, c.port};

    const testrun::result free_run = testrun::dotjob(args, dir.dir);
    ASSERT_EQ(free_run.out, c.progress + testcon::done);
    ASSERT_EQ(free_run.status, 0);
    const std::string whole_job = testrun::slurp(dir.path(c.port));
    testrun::fs::remove(dir.path(c.port));

    // The least limit, to 4 KiB, under which the job prints.
    long lo = 1 * kib * kib, hi = 256 * kib * kib;
    rlimit now;
    if (::getrlimit(RLIMIT_AS, &now) == 0 && now.rlim_max != RLIM_INFINITY && static_cast<long>(now.rlim_max) < hi)
        hi = static_cast<long>(now.rlim_max);
    ASSERT_EQ(run_limited(args, dir.dir, hi).status, 0);
    testrun::fs::remove(dir.path(c.port));
    while (hi - lo > 4 * kib) {
        const long mid = (lo + hi) / 2 / (4 * kib) * (4 * kib);
        const bool printed = run_limited(args, dir.dir, mid).status == 0;
        testrun::fs::remove(dir.path(c.port));
        (printed ? hi : lo) = mid;
    }

    // From there down in steps of 4 KiB, until the system cannot start the
    // program at all (its loader fails with status 127 and no word of ours).
    std::map<std::string, int> seen;
    int limits = 0;
    for (long limit = hi; limit > hi - 4 * kib * kib; limit -= 4 * kib) {
        testrun::fs::remove(dir.path(c.port));
        const testrun::result r = run_limited(args, dir.dir, limit);
        if (r.status == 127 && r.out.empty()) break;
        ++limits;
        const std::string wrong = judge(c, r, before, testfolder::take(dir.dir), whole_job, seen);
        EXPECT_EQ(wrong, "") << "under " << limit / kib << " KiB";
    }
    EXPECT_GT(limits, 0);
    int ended = 0;
    for (const auto& [shape, n] : seen)
        if (shape != "printed") ended += n;
    EXPECT_GT(ended, 0) << "no limit ran out of memory";
    if (c.routine_message) {
        EXPECT_GT(seen["in the image routine, named"], 0) << "the routine's message never came";
    }
}

std::string progress(const std::string& image, int w, int h, int bpl, const std::string& type) {
    return testcon::printing(image, w, h, bpl, type + "...");
}

INSTANTIATE_TEST_SUITE_P(
    UnderALimit, OutOfMemory,
    ::testing::Values(memory_case{"monochrome", mono(), "pic.pcx", "out.prn",
                                  progress("pic.pcx", 640, 48, 80, "monochrome"), "", false},
                      memory_case{"color16", wide16(), "pic.pcx", "out.prn",
                                  progress("pic.pcx", 60000, 1, 30000, "16 color"), "OUT OF MEMORY in print_color_16",
                                  true},
                      memory_case{"color256", color256(), "pic.pcx", "out.prn",
                                  progress("pic.pcx", 64, 4, 64, "256 color"), "OUT OF MEMORY in print_color_256",
                                  false},
                      // Names too long to be held without the heap, from the first step on.
                      memory_case{"long_names", mono(), std::string(40, 'i') + ".pcx", std::string(40, 'p') + ".prn",
                                  progress(std::string(40, 'i') + ".pcx", 640, 48, 80, "monochrome"), "", false}),
    [](const auto& tc) { return std::string(tc.param.name); });

}  // namespace
