// The printer port: a DOS port name or a path, opened for binary writing.
//
//   LPT1, PRN     /dev/usb/lp0 if it exists, else /dev/lp0
//   LPT2, LPT3    likewise lp1, lp2
//   COM1 – COM4   /dev/ttyS0 – /dev/ttyS3; AUX is COM1
//   NUL           /dev/null
//   anything else a path as given (a file is created or truncated)
//
// Names are matched in any case, with an optional trailing ':'. DOS names are
// opened only if they exist, never created.
#pragma once

#include <cstdio>
#include <string>
#include <termios.h>

struct prt_target {
    std::string path;
    bool dos_device;  // opened only if it exists, never created
};
prt_target prt_path(const std::string& port);

// What closing the port puts back: the settings a terminal line had before
// raw mode.
struct prt_port_state {
    bool restore = false;
    termios saved{};
};

// Opens the port for binary writing and puts a terminal line into raw mode,
// noting its settings in `state`. Returns nullptr and changes nothing when
// the port cannot be opened (errno says why), or when it is refused (errno
// 0): the file described by `keep` (the image being printed; may be null), a
// file that holds a PCX image, or the user's own terminal (the controlling
// terminal, or the terminal of a standard stream).
struct stat;
std::FILE* open_prt(const std::string& port, const struct stat* keep, prt_port_state& state);

// Writes out what the stream holds, waits until a terminal line has sent the
// last byte, puts its settings back and closes the stream. False, with
// errno saying why, when the data may not have reached the printer.
bool close_prt(std::FILE* fp, const prt_port_state& state);

// The file or device the port opens, as messages name it; `err` is why the
// open failed. An LPT name whose USB and parallel devices are both missing
// names both.
std::string prt_name(const std::string& port, int err);

// Keeps descriptors 0–2 taken, so that no file a job opens can land on them
// and be mistaken for a standard stream.
void reserve_std_fds();
