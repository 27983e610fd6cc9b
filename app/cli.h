// Job control: the command line, the job settings and the one print job.
//
//   dotjob pcx_file [prt_port] [sw...]
//
// Arguments beginning with '-' or '/' are switches (letter in either case,
// value text after it): g prints in tone, i inverts, rNNN sets the
// resolution, xD.D and yD.D the origin in inches, cN the compression of the
// raster rows (0, 2 or 3; c alone, or with text that is no number, the
// smallest mode row by row). An argument that begins with '/' and holds
// another '/' is a path. The first positional argument is the image (".pcx"
// added when it holds no '.'), each later one replaces the port (default
// LPT1).
// As the first argument, --help and -h show the usage text and the switches
// it leaves out, --version the version.
//
// Console text goes to standard output, or to standard error when the
// printer data itself goes to standard output's file. A failure with a
// system cause adds "dotjob: NAME: reason" on standard error. Exit status: 0
// after the usage text or a printed image, 1 after any error or an image
// type that cannot be printed.
#pragma once

#include <cstdio>
#include <string>

#include "paths/print.h"

// The command line's one job: the settings every front end shares, and the
// command line's own fields. The entry owns it; nothing else holds any of it.
struct cli_job {
    print_settings settings;  // written only while the command line is read
    std::string pcx_file;
    std::string prt_port = "LPT1";
    // Streams, open for the length of the job; the console is standard
    // output, or standard error when the printer data goes to standard output.
    std::FILE* pcx_fp = nullptr;
    std::FILE* prt_fp = nullptr;
    std::FILE* console = stdout;
};

bool is_switch(const char* arg);
// Fills the job's settings from the arguments; the last r, x, y or c wins.
void parse_args(cli_job& j, int argc, char** argv);

// The port the arguments name, found without judging any switch, so that the
// console can be chosen before anything is written.
std::string named_port(int argc, char** argv);

// The whole program: banner, usage or job, messages; returns the exit status.
int dotjob_main(int argc, char** argv);
