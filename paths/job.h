// The one print job of a run: the settings from the command line, the two
// streams, and the job's reader and row sink over them. The entry owns it
// and passes it down; nothing else holds any of it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "pcl/sink.h"
#include "pcx/pcx.h"

struct print_job {
    // Settings, written only while the command line is read.
    std::string pcx_file;
    std::string prt_port = "LPT1";
    std::int16_t resolution = 100;
    int invert = 0;     // 1: every decoded byte is complemented before use; in tone, the negative
    bool tone = false;  // print each layout as it looks, in grey (print_tone)
    std::int16_t x_origin = 0;
    std::int16_t y_origin = 0;
    int compression = 0;  // raster rows: 0 plain, 2, 3 or pcl_compress_auto (pcl/compress.h)

    // Streams, open for the length of the job; the console is standard
    // output, or standard error when the printer data goes to standard output.
    std::FILE* pcx_fp = nullptr;
    std::FILE* prt_fp = nullptr;
    std::FILE* con_fp = stdout;

    pcx_reader in;
    row_sink out;
};
