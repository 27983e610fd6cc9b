#include "pcl/port.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

prt_target prt_path(const std::string& port) {
    std::string name;
    for (char c : port) name += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (!name.empty() && name.back() == ':') name.pop_back();

    int unit = -1;
    if (name == "LPT1" || name == "PRN") unit = 0;
    else if (name == "LPT2") unit = 1;
    else if (name == "LPT3") unit = 2;
    if (unit < 0) return {port, false};

    std::string usb = "/dev/usb/lp" + std::to_string(unit);
    struct stat st;
    if (::stat(usb.c_str(), &st) == 0) return {usb, true};
    return {"/dev/lp" + std::to_string(unit), true};
}

std::FILE* open_prt(const std::string& port, const struct stat* keep) {
    prt_target t = prt_path(port);
    // No O_TRUNC yet: the file is truncated only once it is known not to be
    // the image itself.
    int flags = O_WRONLY | O_NOCTTY | O_CLOEXEC;
    if (!t.dos_device) flags |= O_CREAT;
    int fd = ::open(t.path.c_str(), flags, 0666);
    if (fd < 0) return nullptr;

    struct stat st;
    if (::fstat(fd, &st) != 0 || (keep && st.st_dev == keep->st_dev && st.st_ino == keep->st_ino) ||
        (S_ISREG(st.st_mode) && ::ftruncate(fd, 0) != 0)) {
        ::close(fd);
        return nullptr;
    }
    std::FILE* fp = ::fdopen(fd, "wb");
    if (!fp) {
        ::close(fd);
        return nullptr;
    }
    set_raw_mode(fp);
    return fp;
}

void set_raw_mode(std::FILE* fp) {
    // Only a terminal (a serial printer line) translates bytes; files, pipes
    // and parallel ports pass them unchanged already.
    int fd = ::fileno(fp);
    struct termios now;
    if (!::isatty(fd) || ::tcgetattr(fd, &now) != 0) return;
    struct termios raw = now;
    ::cfmakeraw(&raw);
    if (std::memcmp(&raw, &now, sizeof raw) == 0) return;
    ::tcsetattr(fd, TCSANOW, &raw);
}

std::string prt_name(const std::string& port, int err) {
    const prt_target t = prt_path(port);
    constexpr std::string_view parallel = "/dev/lp";
    if (t.dos_device && err == ENOENT && t.path.starts_with(parallel))
        return "/dev/usb/lp" + t.path.substr(parallel.size()) + " or " + t.path;
    return t.path;
}
