// Prints one PCX file with the built dotjob into a file of printer data and
// hands back everything the job left: console, status, the printer bytes and
// their rows.
#pragma once

#include <string>
#include <vector>

#include "console.h"
#include "pcl_reader.h"
#include "pcx_writer.h"
#include "run.h"

namespace testjob {

struct printed {
    testrun::result run;
    std::string prn;
    testpcl::job job;
};

// The image is pic.pcx in a fresh folder, the port out.prn.
inline printed print(const testpcx::bytes& pcx, const std::vector<std::string>& switches = {}) {
    testrun::scratch dir;
    testpcx::write_file(dir.path("pic.pcx"), pcx);
    std::vector<std::string> args{"pic.pcx", "out.prn"};
    args.insert(args.end(), switches.begin(), switches.end());
    printed p;
    p.run = testrun::dotjob(args, dir.dir);
    p.prn = testrun::slurp(dir.path("out.prn"));
    p.job = testpcl::parse(p.prn);
    return p;
}

// The switches of a job printed as stored or inverted.
inline std::vector<std::string> switches(bool invert) {
    return invert ? std::vector<std::string>{"-i"} : std::vector<std::string>{};
}

// The whole printer file of a job with the default origin and resolution.
inline std::string expected_prn(const std::vector<testpcl::bytes>& rows) {
    std::string s = testpcl::start(0, 0, 100);
    for (const auto& r : rows) s += testpcl::row(r);
    return s + testpcl::end_raster;
}

}  // namespace testjob
