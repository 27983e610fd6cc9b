// Job control: the command line, the job settings and the one print job.
//
//   dotjob pcx_file [prt_port] [sw...]
//
// Arguments beginning with '-' or '/' are switches (letter in either case,
// value text after it): i inverts, rNNN sets the resolution, xD.D and yD.D
// the origin in inches. An argument that begins with '/' and holds another
// '/' is a path. The first positional argument is the image (".pcx" added
// when it holds no '.'), each later one replaces the port (default LPT1).
//
// Console text goes to standard output, or to standard error when the
// printer data itself goes to standard output's file. Exit status: 0 after
// the usage text or a printed image, 1 after any error or an image type that
// cannot be printed.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "pcx/pcx.h"

extern std::string pcx_file;
extern std::string prt_port;
extern std::int16_t resolution;
extern std::int16_t x_origin;
extern std::int16_t y_origin;
// `invert` lives with the image routines that read it (paths/paths.h).

extern std::FILE* pcx_fp;
extern std::FILE* con_fp;

// Restores every setting to its default, for running more than one job in
// one process (tests, the fuzz target).
void reset_settings();

void show_usage();
bool is_switch(const char* arg);
void parse_args(int argc, char** argv);

// The port the arguments name, found without judging any switch, so that the
// console can be chosen before anything is written.
std::string named_port(int argc, char** argv);
bool prints_to_stdout(const std::string& port);

// Runs the job; false when the image type cannot be printed.
bool print_pcx(const std::string& file, const std::string& port, std::int16_t x, std::int16_t y,
               std::int16_t res);

// The job once both streams are open: header, raster frame, image, and the
// final check that the printer took every byte. `file` is the name shown.
bool send_job(const std::string& file);

enum class pcx_kind { mono, color_16, color_256, unsupported };
pcx_kind classify(const pcx_header& h);
bool header_fits(const pcx_header& h, pcx_kind kind);

// Keeps descriptors 0–2 taken, so that no file the job opens can land on
// them and be mistaken for a standard stream.
void reserve_std_fds();

// The whole program: banner, usage or job, messages; returns the exit status.
int dotjob_main(int argc, char** argv);
