// Runs the print job in process on a PCX file held in memory, with every
// stream a memory buffer: for tests of the routines against reference
// models, where a program per case would be slow.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "app/job.h"
#include "pcl/error.h"
#include "pcl_reader.h"
#include "pcx_writer.h"

namespace testjob {

struct in_process_result {
    std::string console;
    std::string prn;
    std::string fatal;  // the message of a fatal, if any
    testpcl::job job;
};

// `settings` gives the switches; its streams are replaced.
inline in_process_result in_process(testpcx::bytes file, print_job settings = {}) {
    print_job& j = settings;
    char* prn = nullptr;
    char* con = nullptr;
    std::size_t prn_len = 0, con_len = 0;
    j.pcx_file = "pic.pcx";
    j.pcx_fp = fmemopen(file.data(), file.size(), "rb");
    j.prt_fp = open_memstream(&prn, &prn_len);
    j.con_fp = open_memstream(&con, &con_len);
    if (!j.pcx_fp || !j.prt_fp || !j.con_fp) throw std::runtime_error("memory streams");
    in_process_result r;
    try {
        send_job(j);
    } catch (const fatal_error& e) {
        r.fatal = e.msg;
    }
    std::fclose(j.pcx_fp);
    std::fclose(j.prt_fp);
    std::fclose(j.con_fp);
    r.prn.assign(prn, prn_len);
    r.console.assign(con, con_len);
    std::free(prn);
    std::free(con);
    r.job = testpcl::parse(r.prn);
    return r;
}

}  // namespace testjob
