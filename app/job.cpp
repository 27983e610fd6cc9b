#include "app/job.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "paths/paths.h"
#include "pcl/pcl.h"
#include "pcx/colors.h"

namespace {

// A value text that does not scan leaves the origin as it was.
void scan_origin(const char* text, std::int16_t& origin) {
    char* end = nullptr;
    const double v = std::strtod(text, &end);
    if (end != text) origin = pcl_origin_units(v);
}

void scan_resolution(const char* text, std::int16_t& resolution) {
    char* end = nullptr;
    long v = std::strtol(text, &end, 10);
    if (end != text) {
        if (!pcl_resolution_allowed(v)) fatal("Resolution may only be 75, 100, 150 or 300");
        resolution = static_cast<std::int16_t>(v);
    }
}

// A value text that is not a number asks for the smallest mode row by row.
void scan_compression(const char* text, int& compression) {
    char* end = nullptr;
    long v = std::strtol(text, &end, 10);
    if (end == text) {
        compression = pcl_compress_auto;
        return;
    }
    if (v != 0 && v != 2 && v != 3) fatal("Compression may only be 0, 2 or 3");
    compression = static_cast<int>(v);
}

void close_streams(print_job& j) {
    if (j.pcx_fp) std::fclose(j.pcx_fp);
    if (j.prt_fp) std::fclose(j.prt_fp);
    j.pcx_fp = nullptr;
    j.prt_fp = nullptr;
}

void progress(std::FILE* con, const char* text) {
    std::fputs(text, con);
    std::fflush(con);
}

// The system's reason for a failure, on standard error after the message,
// naming the file or device as it was opened.
void report_cause(const print_job& j, const fatal_error& e) {
    if (!e.err) return;
    const std::string name = e.on == fault_on::printer ? prt_name(j.prt_port, e.err) : j.pcx_file;
    std::fprintf(stderr, "dotjob: %s: %s\n", name.c_str(), std::strerror(e.err));
    std::fflush(stderr);
}

constexpr const char* out_of_memory = "Out of memory";

// A stream that cannot be opened for want of memory says so; any other
// cause goes with the message.
[[noreturn]] void open_failed(const char* msg, fault_on on) {
    const int err = errno;
    if (err == ENOMEM) fatal(out_of_memory);
    fatal(msg, err, on);
}

// Every failure travels as an exception, and an exception is built on the
// heap: when the heap cannot give a little now, no failure could be reported
// later. Read through a volatile, so that the probe is not optimised away.
bool heap_has_room() {
    void* volatile p = std::malloc(4096);
    const bool room = p != nullptr;
    std::free(p);
    return room;
}

// The console is standard error when the printer data goes to standard
// output's file. False when memory runs out before it is known.
bool choose_console(print_job& j, int argc, char** argv) {
    if (!heap_has_room()) return false;
    try {
        j.con_fp = prints_to_stdout(named_port(argc, argv)) ? stderr : stdout;
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

int stop(print_job& j, const fatal_error& e) {
    std::fprintf(j.con_fp, "%s\n", e.msg);
    std::fflush(j.con_fp);
    report_cause(j, e);
    close_streams(j);
    return 1;
}

}  // namespace

void show_usage(std::FILE* con) {
    constexpr const char* pieces[] = {
        "\n",
        "usage:     DOTJOB pcx_file [prt_port] [sw...]\n",
        "\n",
        "pcx_file : file to print\n",
        "\n",
        "prt_port : printer port (def = LPT1)\n",
        "\n",
        "switches : -i      : invert image\n",
        "           -rnnn   : resolution nnn dpi (def=100)\n",
        "           -xd.d   : x origin d.d inches (def=0.0)\n",
        "           -yd.d   : y origin d.d inches (def=0.0)\n",
        "\n",
    };
    for (const char* p : pieces) std::fputs(p, con);
}

void show_help(std::FILE* con) {
    show_usage(con);
    constexpr const char* pieces[] = {
        "also     : -g      : print in tones, as the image looks\n",
        "           -c[n]   : compressed rows: -c0 none (def), -c2 run-length,\n",
        "                     -c3 delta row, -c the smallest for each row\n",
        "           -r600   : 600 dpi is accepted too\n",
        "           --help, -h : this text; --version : the version\n",
        "\n",
    };
    for (const char* p : pieces) std::fputs(p, con);
}

bool is_switch(const char* arg) {
    if (arg[0] == '-') return true;
    return arg[0] == '/' && std::strchr(arg + 1, '/') == nullptr;
}

void parse_args(print_job& j, int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (!is_switch(a)) {
            if (j.pcx_file.empty()) {
                j.pcx_file = a;
                if (!std::strchr(a, '.')) j.pcx_file += ".pcx";
            } else {
                j.prt_port = a;
            }
            continue;
        }
        const char* value = a[1] ? a + 2 : a + 1;
        switch (std::tolower(static_cast<unsigned char>(a[1]))) {
        case 'g': j.tone = true; break;
        case 'i': j.invert = 1; break;
        case 'r': scan_resolution(value, j.resolution); break;
        case 'x': scan_origin(value, j.x_origin); break;
        case 'y': scan_origin(value, j.y_origin); break;
        case 'c': scan_compression(value, j.compression); break;
        default: fatal("Invalid Switch");
        }
    }
    if (j.pcx_file.empty()) fatal("No PCX file name given.");
}

std::string named_port(int argc, char** argv) {
    std::string port = "LPT1";
    bool have_file = false;
    for (int i = 1; i < argc; ++i) {
        if (is_switch(argv[i])) continue;
        if (have_file) port = argv[i];
        have_file = true;
    }
    return port;
}

bool prints_to_stdout(const std::string& port) {
    struct stat out, p;
    if (::fstat(STDOUT_FILENO, &out) != 0) return false;
    if (::stat(prt_path(port).path.c_str(), &p) != 0) return false;
    return out.st_dev == p.st_dev && out.st_ino == p.st_ino;
}

pcx_kind classify(const pcx_header& h) {
    if (h.nplanes == 1 && h.bits_per_pixel == 1) return pcx_kind::mono;
    // 8-bit images of several planes are RGB (or, with four, RGBA) files with
    // no palette to read.
    if (h.nplanes == 4 && h.bits_per_pixel != 8) return pcx_kind::color_16;
    if (h.bits_per_pixel == 8 && h.nplanes == 1) return pcx_kind::color_256;
    return pcx_kind::unsupported;
}

bool header_fits(const pcx_header& h, pcx_kind kind) {
    const long width = pcx_width(h);
    const long bpl = h.bytes_per_line;
    if (width < 1 || pcx_height(h) < 1 || bpl < 1) return false;
    if (kind == pcx_kind::tone) return width <= pcx_line_pixels(h);
    return width <= (kind == pcx_kind::color_256 ? bpl : bpl * 8);
}

bool send_job(print_job& j) {
    pcx_header h;
    if (!read_pcx_header(j.pcx_fp, h))
        fatal("Error reading PCX header", std::ferror(j.pcx_fp) ? errno : 0, fault_on::image);
    const char* tone_word = j.tone ? tone_type(h) : nullptr;
    const pcx_kind kind = !j.tone ? classify(h) : tone_word ? pcx_kind::tone : pcx_kind::unsupported;
    if (kind != pcx_kind::unsupported && !header_fits(h, kind)) fatal("Invalid PCX header");

    std::FILE* con = j.con_fp;
    std::fprintf(con, "\nPrinting '%s'...", j.pcx_file.c_str());
    std::fflush(con);
    sink_open(j.out, j.prt_fp, j.compression);
    init_prt(j.out, j.x_origin, j.y_origin, j.resolution);
    std::fprintf(con, "%d W x %d H, %d bytes/line, ", pcx_width(h), pcx_height(h), h.bytes_per_line);

    try {
        switch (kind) {
        case pcx_kind::mono:
            progress(con, "monochrome...");
            print_mono(j, h);
            break;
        case pcx_kind::color_16:
            progress(con, "16 color...");
            print_color_16(j, h);
            break;
        case pcx_kind::color_256:
            progress(con, "256 color...");
            print_color_256(j, h);
            break;
        case pcx_kind::tone:
            progress(con, tone_word);
            print_tone(j, h);
            break;
        case pcx_kind::unsupported: progress(con, "Unsupported image type, skipping print!"); break;
        }
    } catch (...) {
        // Raster mode is left whatever stopped the image, so that the
        // printer's next job prints right.
        end_prt(j.out);
        throw;
    }
    end_prt(j.out);
    if (std::fflush(j.prt_fp) != 0 || std::ferror(j.prt_fp))
        fatal("Error writing to printer", errno, fault_on::printer);
    return kind != pcx_kind::unsupported;
}

bool print_pcx(print_job& j) {
    j.pcx_fp = std::fopen(j.pcx_file.c_str(), "rb");
    if (!j.pcx_fp) open_failed("Error opening PCX file", fault_on::image);
    // A folder opens for reading here but is no image; it is refused before
    // the printer is opened, as any image that cannot be opened is.
    struct stat image;
    const bool known = ::fstat(::fileno(j.pcx_fp), &image) == 0;
    if (known && S_ISDIR(image.st_mode)) fatal("Error opening PCX file", EISDIR, fault_on::image);
    // Refusing a port (the image itself, another image, the user's own
    // terminal) is no system failure: errno stays 0.
    prt_port_state port_state;
    errno = 0;
    j.prt_fp = open_prt(j.prt_port, known ? &image : nullptr, port_state);
    if (!j.prt_fp) open_failed("Error opening printer", fault_on::printer);

    bool printed = false;
    try {
        printed = send_job(j);
    } catch (...) {
        // A terminal line gets its settings back whatever ended the job.
        close_prt(j.prt_fp, port_state);
        j.prt_fp = nullptr;
        throw;
    }

    // The printer is closed before " done ": a close that fails means the
    // data may not have reached it.
    std::FILE* p = j.prt_fp;
    j.prt_fp = nullptr;
    if (!close_prt(p, port_state)) fatal("Error writing to printer", errno, fault_on::printer);
    progress(j.con_fp, " done ");
    std::fclose(j.pcx_fp);
    j.pcx_fp = nullptr;
    return printed;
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

int dotjob_main(int argc, char** argv) {
    print_job j;
    const bool chosen = choose_console(j, argc, argv);
    const std::string_view first = argc < 2 ? "" : argv[1];
    if (first == "--version") {
        progress(j.con_fp, "dotjob " DOTJOB_VERSION "\n");
        return 0;
    }
    progress(j.con_fp, "\nPrint PCX File on LaserJet\n");
    if (!chosen) return stop(j, fatal_error{out_of_memory});
    if (first == "--help" || first == "-h") {
        show_help(j.con_fp);
        std::fflush(j.con_fp);
        return 0;
    }
    if (argc < 2 || argv[1][0] == '?') {
        show_usage(j.con_fp);
        std::fflush(j.con_fp);
        return 0;
    }
    try {
        parse_args(j, argc, argv);
        const bool printed = print_pcx(j);
        progress(j.con_fp, "\nend-of-program");
        return printed ? 0 : 1;
    } catch (const fatal_error& e) {
        return stop(j, e);
    } catch (const std::bad_alloc&) {
        return stop(j, fatal_error{out_of_memory});
    }
}
