#include "pcl/port.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "pcx/pcx.h"

namespace {

struct dos_port {
    const char* name;
    const char* path;
    const char* fallback;  // taken when `path` does not exist; null: none
};

constexpr dos_port dos_ports[] = {
    {"LPT1", "/dev/usb/lp0", "/dev/lp0"}, {"PRN", "/dev/usb/lp0", "/dev/lp0"}, {"LPT2", "/dev/usb/lp1", "/dev/lp1"},
    {"LPT3", "/dev/usb/lp2", "/dev/lp2"}, {"COM1", "/dev/ttyS0", nullptr},     {"AUX", "/dev/ttyS0", nullptr},
    {"COM2", "/dev/ttyS1", nullptr},      {"COM3", "/dev/ttyS2", nullptr},     {"COM4", "/dev/ttyS3", nullptr},
    {"NUL", "/dev/null", nullptr},
};

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Whether the regular file `st`, open for writing only, may be an image
// that truncating it would lose. It is read through a second descriptor
// that must lead to the same file; one that cannot be opened for reading
// cannot be an image the user could print either.
bool may_be_image(const std::string& path, const struct stat& st) {
    int fd = ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat now;
    std::uint8_t lead[3];
    const bool image = ::fstat(fd, &now) != 0 || !same_file(now, st) ||
                       (::pread(fd, lead, sizeof lead, 0) == sizeof lead && pcx_magic(lead));
    ::close(fd);
    return image;
}

// The user's own terminal is no printer: raw mode would leave it unusable.
// That is the controlling terminal (whichever name leads to it, /dev/tty
// too) and the terminal of any standard stream.
bool own_terminal(int fd, const struct stat& st) {
    if (!::isatty(fd)) return false;
    // Succeeds only on the controlling terminal.
    if (::tcgetpgrp(fd) != -1) return true;
    for (int s : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        struct stat std_st;
        if (::isatty(s) && ::fstat(s, &std_st) == 0 && std_st.st_rdev == st.st_rdev) return true;
    }
    return false;
}

// Closes the port after a failed call, keeping the call's errno.
std::FILE* give_up(int fd) {
    const int err = errno;
    ::close(fd);
    errno = err;
    return nullptr;
}

void set_raw_mode(std::FILE* fp, prt_port_state& state) {
    // Only a terminal (a serial printer line) translates bytes; files, pipes
    // and parallel ports pass them unchanged already.
    int fd = ::fileno(fp);
    struct termios now;
    if (!::isatty(fd) || ::tcgetattr(fd, &now) != 0) return;
    struct termios raw = now;
    ::cfmakeraw(&raw);
    if (std::memcmp(&raw, &now, sizeof raw) == 0) return;
    // Noted first: a call that fails part way may still have changed some.
    state = {true, now};
    ::tcsetattr(fd, TCSANOW, &raw);
}

}  // namespace

prt_target prt_path(const std::string& port) {
    std::string name;
    for (char c : port) name += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (!name.empty() && name.back() == ':') name.pop_back();

    for (const dos_port& d : dos_ports) {
        if (name != d.name) continue;
        struct stat st;
        if (!d.fallback || ::stat(d.path, &st) == 0) return {d.path, true};
        return {d.fallback, true};
    }
    return {port, false};
}

std::FILE* open_prt(const std::string& port, const struct stat* keep, prt_port_state& state) {
    prt_target t = prt_path(port);
    // No O_TRUNC yet: the file is truncated only once it is known not to be
    // the image itself, nor any other image.
    int flags = O_WRONLY | O_NOCTTY | O_CLOEXEC;
    if (!t.dos_device) flags |= O_CREAT;
    int fd = ::open(t.path.c_str(), flags, 0666);
    if (fd < 0) return nullptr;

    struct stat st;
    if (::fstat(fd, &st) != 0) return give_up(fd);
    if ((keep && same_file(st, *keep)) || own_terminal(fd, st) || (S_ISREG(st.st_mode) && may_be_image(t.path, st))) {
        // A port refused is no system failure.
        ::close(fd);
        errno = 0;
        return nullptr;
    }
    if (S_ISREG(st.st_mode) && ::ftruncate(fd, 0) != 0) return give_up(fd);
    std::FILE* fp = ::fdopen(fd, "wb");
    if (!fp) return give_up(fd);
    state = {};
    set_raw_mode(fp, state);
    return fp;
}

bool close_prt(std::FILE* fp, const prt_port_state& state) {
    // Flushed before the settings go back, so that no byte of the job meets
    // a cooked line.
    const bool flushed = std::fflush(fp) == 0;
    const int flush_err = errno;
    if (state.restore) {
        const int fd = ::fileno(fp);
        ::tcdrain(fd);
        ::tcsetattr(fd, TCSANOW, &state.saved);
    }
    const bool closed = std::fclose(fp) == 0;
    if (!flushed) errno = flush_err;
    return flushed && closed;
}

std::string prt_name(const std::string& port, int err) {
    const prt_target t = prt_path(port);
    constexpr std::string_view parallel = "/dev/lp";
    if (t.dos_device && err == ENOENT && t.path.starts_with(parallel))
        return "/dev/usb/lp" + t.path.substr(parallel.size()) + " or " + t.path;
    return t.path;
}

void reserve_std_fds() {
    // A closed standard output behaves as one that refuses every write, so a
    // job sent there fails loudly instead of writing into some other file.
    struct std_fd {
        int fd;
        const char* stand_in;
        int flags;
    };
    constexpr std_fd std_fds[] = {
        {STDIN_FILENO, "/dev/null", O_RDONLY},
        {STDOUT_FILENO, "/dev/full", O_WRONLY},
        {STDERR_FILENO, "/dev/full", O_WRONLY},
    };
    for (const auto& s : std_fds) {
        if (::fcntl(s.fd, F_GETFD) != -1 || errno != EBADF) continue;
        int fd = ::open(s.stand_in, s.flags);
        if (fd >= 0 && fd != s.fd) {
            ::dup2(fd, s.fd);
            ::close(fd);
        }
    }
}
