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

#include <cstdint>
#include <cstdio>
#include <string>

#include "paths/job.h"
#include "pcx/pcx.h"

void show_usage(std::FILE* con);
// The usage text and the switches it does not list, for --help and -h.
void show_help(std::FILE* con);
bool is_switch(const char* arg);
// Fills the job's settings from the arguments; the last r, x, y or c wins.
void parse_args(print_job& j, int argc, char** argv);

// The port the arguments name, found without judging any switch, so that the
// console can be chosen before anything is written.
std::string named_port(int argc, char** argv);
bool prints_to_stdout(const std::string& port);

// Opens both streams, runs the job and closes them; false when the image
// type cannot be printed.
bool print_pcx(print_job& j);

// The job once both streams are open: header, raster frame, image, and the
// final check that the printer took every byte.
bool send_job(print_job& j);

// classify() judges a header without -g; with -g, every layout that
// tone_type() names is `tone`.
enum class pcx_kind { mono, color_16, color_256, tone, unsupported };
pcx_kind classify(const pcx_header& h);
bool header_fits(const pcx_header& h, pcx_kind kind);

// Keeps descriptors 0–2 taken, so that no file the job opens can land on
// them and be mistaken for a standard stream.
void reserve_std_fds();

// The whole program: banner, usage or job, messages; returns the exit status.
int dotjob_main(int argc, char** argv);
