// Runs the print entry in process on a PCX file held in memory, with the
// printer a memory buffer and the console words collected as the command
// line writes them: for tests of the routines against reference models,
// where a program per case would be slow.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "paths/print.h"
#include "pcl_reader.h"
#include "pcx_writer.h"

namespace testjob {

struct in_process_result {
    std::string console;
    std::string prn;
    std::string fatal;  // the message of a fatal, if any
    testpcl::job job;
};

inline in_process_result in_process(testpcx::bytes file, const print_settings& settings = {}) {
    char* prn = nullptr;
    std::size_t prn_len = 0;
    std::FILE* image = fmemopen(file.data(), file.size(), "rb");
    std::FILE* printer = open_memstream(&prn, &prn_len);
    if (!image || !printer) throw std::runtime_error("memory streams");
    in_process_result r;
    print_progress words;
    words.header = [&r](const image_info&) { r.console += progress_header_text("pic.pcx"); };
    words.raster = [&r](const image_info& info) { r.console += progress_raster_text(info); };
    try {
        print_image(settings, image, stdio_output(printer), words);
    } catch (const fatal_error& e) {
        r.fatal = e.msg;
    }
    std::fclose(image);
    std::fclose(printer);
    r.prn.assign(prn, prn_len);
    std::free(prn);
    r.job = testpcl::parse(r.prn);
    return r;
}

}  // namespace testjob
