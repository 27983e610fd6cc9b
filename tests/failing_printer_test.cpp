// A printer stream that fails is never reported as success: the job says
// "Error writing to printer" wherever a console is left and ends with 1.
#include <gtest/gtest.h>

#include "console.h"
#include "pcx_writer.h"
#include "run.h"

namespace {

struct failing_case {
    std::string name;
    bool big;  // more printer data than a pipe holds (64 KiB)
    std::string port;
    std::string redirect;    // applied to dotjob alone
    std::string downstream;  // what reads dotjob's standard output
    bool console_on_stderr;  // the port is standard output's own file
    std::string reason;      // the system's, on standard error after the message
};

std::string console(bool big) {
    return (big ? testcon::printing("pic.pcx", 8000, 2000, 1000, "monochrome...")
                : testcon::printing("pic.pcx", 16, 2, 2, "monochrome...")) +
           "Error writing to printer\n";
}

// /dev/full refuses every write; so does a closed standard output, which
// stands in as /dev/full.
const std::string full = "No space left on device";

class FailingPrinter : public testing::TestWithParam<failing_case> {};

TEST_P(FailingPrinter, SaysSoAndEndsWith1) {
    const failing_case& c = GetParam();
    testrun::scratch dir;
    testpcx::image im = c.big ? testpcx::mono(8000, 2000) : testpcx::mono(16, 2);
    testpcx::write_file(dir.path("pic.pcx"), testpcx::encode(im));

    // dotjob's own status, also when a pipe reader stands after it.
    auto r = testrun::shell(
        "{ \"$DOTJOB\" pic.pcx " + c.port + " " + c.redirect + "; echo $? >status; } " + c.downstream, dir.dir);
    EXPECT_EQ(testrun::slurp(dir.path("status")), "1\n");
    EXPECT_EQ(r.out, c.console_on_stderr ? "" : console(c.big));
    EXPECT_EQ(r.err, (c.console_on_stderr ? console(c.big) : "") + "dotjob: " + c.port + ": " + c.reason + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    Ports, FailingPrinter,
    testing::Values(failing_case{"dev_full", false, "/dev/full", "", "", false, full},
                    failing_case{"dev_full_past_its_buffer", true, "/dev/full", "", "", false, full},
                    failing_case{"closed_stdout", false, "/dev/stdout", ">&-", "", true, full},
                    failing_case{"stdout_to_dev_full", false, "/dev/stdout", ">/dev/full", "", true, full},
                    failing_case{"reader_goes_away", true, "/dev/stdout", "", "| head -c 10 >/dev/null", true,
                                 "Broken pipe"}),
    [](const testing::TestParamInfo<failing_case>& p) { return p.param.name; });

}  // namespace
