// pcxtopcl: the CUPS filter that prints a PCX image on a PCL laser printer.
//
//   pcxtopcl job-id user title copies options [file]
//
// The image is `file`, or standard input when none is named. Standard output
// gets the whole job: a printer reset, the copy count when more than one,
// the bytes dotjob writes for the same settings, and a reset that ejects the
// page. Standard error carries the scheduler's INFO:, DEBUG:, ERROR: and
// PAGE: lines; any error ends the filter with status 1.
#include <cups/cups.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <new>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "app/job.h"
#include "filter/options.h"
#include "pcl/error.h"

namespace {

constexpr const char* usage = "Usage: pcxtopcl job-id user title copies options [file]\n";

// The scheduler hands the first filter a file; standard input (a pipe when
// the filter runs by hand) is copied to a temporary file, since the
// 256-colour palette is read from the end of the image.
std::FILE* spool_stdin() {
    char name[1024];
    const int fd = cupsTempFd(name, sizeof name);
    if (fd < 0) fatal("Error opening PCX file", errno, fault_on::image);
    // Gone from the folder at once, so that no ending of the job leaves it behind.
    ::unlink(name);
    std::FILE* fp = ::fdopen(fd, "w+b");
    if (!fp) {
        const int err = errno;
        ::close(fd);
        fatal("Error opening PCX file", err, fault_on::image);
    }
    char buf[1 << 16];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, stdin)) > 0)
        if (std::fwrite(buf, 1, n, fp) != n) break;
    if (std::ferror(stdin) || std::ferror(fp) || std::fflush(fp) != 0 || std::fseek(fp, 0, SEEK_SET) != 0) {
        const int err = errno;
        std::fclose(fp);
        fatal("Error opening PCX file", err, fault_on::image);
    }
    return fp;
}

// Each line of the job's console text becomes one line for the scheduler.
void report_console(const char* text, std::size_t size) {
    const std::string all(text ? text : "", size);
    std::size_t at = 0;
    while (at < all.size()) {
        std::size_t end = all.find('\n', at);
        if (end == std::string::npos) end = all.size();
        if (end > at) std::fprintf(stderr, "INFO: %s\n", all.substr(at, end - at).c_str());
        at = end + 1;
    }
}

// The system's reason first, the message last: the scheduler shows the last
// ERROR: line as the job's state.
void report_failure(const fatal_error& e, const char* image) {
    if (e.err) {
        const char* name = e.on == fault_on::printer ? "standard output" : image;
        std::fprintf(stderr, "ERROR: %s: %s\n", name, std::strerror(e.err));
    }
    std::fprintf(stderr, "ERROR: %s\n", e.msg);
}

// Sends the job; returns the copy count, or 0 when the image type cannot be
// printed.
int run_filter(print_job& j, int argc, char** argv) {
    const filter_settings s = read_options(argv[5], std::getenv("PPD"));
    const int copies = read_copies(argv[4]);
    std::fprintf(stderr, "DEBUG: pcxtopcl: %d dpi, origin %d,%d, invert %s, tone %s, compression %d, %d copies\n",
                 s.resolution, s.x_origin, s.y_origin, s.invert ? "on" : "off", s.tone ? "on" : "off", s.compression,
                 copies);
    j.resolution = s.resolution;
    j.invert = s.invert ? 1 : 0;
    j.x_origin = s.x_origin;
    j.y_origin = s.y_origin;
    j.tone = s.tone;
    j.compression = s.compression;
    // The console line shows the job's title, as the scheduler's queue does.
    j.pcx_file = argv[3];

    j.pcx_fp = argc == 7 ? std::fopen(argv[6], "rb") : spool_stdin();
    if (!j.pcx_fp) fatal("Error opening PCX file", errno, fault_on::image);
    j.prt_fp = stdout;
    std::fprintf(j.prt_fp, "%cE", pcl_esc);
    if (copies > 1) std::fprintf(j.prt_fp, "%c&l%dX", pcl_esc, copies);
    const bool printed = send_job(j);
    std::fprintf(j.prt_fp, "%cE", pcl_esc);
    if (std::fflush(j.prt_fp) != 0 || std::ferror(j.prt_fp))
        fatal("Error writing to printer", errno, fault_on::printer);
    return printed ? copies : 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    reserve_std_fds();
    if (argc != 6 && argc != 7) {
        std::fputs(usage, stderr);
        return 1;
    }
    print_job j;
    // The console is kept for INFO: lines; without memory for it, the
    // scheduler logs the text as it comes, as debug output.
    char* console = nullptr;
    std::size_t console_size = 0;
    std::FILE* captured = ::open_memstream(&console, &console_size);
    j.con_fp = captured ? captured : stderr;

    int copies = 0;
    fatal_error failed{nullptr};
    try {
        copies = run_filter(j, argc, argv);
        if (!copies) failed.msg = "Unsupported image type, skipping print!";
    } catch (const fatal_error& e) {
        failed = e;
    } catch (const std::bad_alloc&) {
        failed.msg = "Out of memory";
    }
    if (captured) std::fclose(captured);
    report_console(console, console_size);
    std::free(console);
    if (j.pcx_fp) std::fclose(j.pcx_fp);
    if (failed.msg) {
        report_failure(failed, argc == 7 ? argv[6] : "standard input");
        return 1;
    }
    std::fprintf(stderr, "PAGE: 1 %d\n", copies);
    return 0;
}
