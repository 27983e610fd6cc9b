// The printer port: a DOS port name or a path, opened for binary writing.
//
//   LPT1, PRN     /dev/usb/lp0 if it exists, else /dev/lp0
//   LPT2, LPT3    likewise lp1, lp2
//   anything else a path as given (a file is created or truncated)
//
// Names are matched in any case, with an optional trailing ':'. DOS names are
// opened only if they exist, never created.
#pragma once

#include <cstdio>
#include <string>

struct prt_target {
    std::string path;
    bool dos_device;  // opened only if it exists, never created
};
prt_target prt_path(const std::string& port);

// Opens the port for binary writing and puts a terminal line into raw mode.
// Returns nullptr and changes nothing when the port cannot be opened, or
// when it is the file described by `keep` (the image being printed), which
// must never be truncated. `keep` may be null.
struct stat;
std::FILE* open_prt(const std::string& port, const struct stat* keep);
void set_raw_mode(std::FILE* fp);

// The file or device the port opens, as messages name it; `err` is why the
// open failed. An LPT name whose USB and parallel devices are both missing
// names both.
std::string prt_name(const std::string& port, int err);
