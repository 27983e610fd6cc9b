#include "app/cli.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "pcl/pcl.h"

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

// The layout's switches: a word of the print system's, or a number.
void scan_paper(const char* text, page_layout& l) {
    l.paper = find_paper(text);
    if (!l.paper) fatal("Paper may only be letter, legal, executive, ledger, a3, a4, a5, com10, monarch, dl, c5 or b5");
}

void scan_scaling(const char* text, page_layout& l) {
    char* end = nullptr;
    const long percent = std::strtol(text, &end, 10);
    if (end != text && !*end && percent >= 1 && percent <= 1000) {
        l.fit_percent = static_cast<int>(percent);
        l.natural_percent = 0;
        return;
    }
    if (!read_scaling(text, l.scaling)) fatal("Scaling may only be auto, auto-fit, fit, fill, none or a percentage");
    l.fit_percent = l.natural_percent = 0;
}

void scan_natural(const char* text, page_layout& l) {
    char* end = nullptr;
    const long percent = std::strtol(text, &end, 10);
    if (end == text || *end || percent < 1 || percent > 1000)
        fatal("Natural scaling must be a percentage from 1 to 1000");
    l.natural_percent = static_cast<int>(percent);
    l.fit_percent = 0;
}

void scan_ppi(const char* text, page_layout& l) {
    char* end = nullptr;
    const double ppi = std::strtod(text, &end);
    if (end == text || *end || !(ppi >= 1 && ppi <= 10000)) fatal("Pixels per inch must be a number from 1 to 10000");
    l.ppi = ppi;
}

void scan_position(const char* text, page_layout& l) {
    if (!read_anchor(text, l.position))
        fatal(
            "Position may only be center, top, bottom, left, right, top-left, top-right, bottom-left or bottom-right");
}

void scan_orientation(const char* text, page_layout& l) {
    if (!read_turn(text, l.turn))
        fatal("Orientation may only be auto, portrait, landscape, reverse-landscape or reverse-portrait");
}

void close_streams(cli_job& j) {
    if (j.pcx_fp) std::fclose(j.pcx_fp);
    if (j.prt_fp) std::fclose(j.prt_fp);
    j.pcx_fp = nullptr;
    j.prt_fp = nullptr;
}

// A text of its own, not a std::string: the banner is written before
// anything else, also when memory is short.
void progress(std::FILE* console, const char* text) {
    std::fputs(text, console);
    std::fflush(console);
}

// The system's reason for a failure, on standard error after the message,
// naming the file or device as it was opened.
void report_cause(const cli_job& j, const fatal_error& e) {
    if (!e.err) return;
    const std::string name = e.on == fault_on::printer ? prt_name(j.prt_port, e.err) : j.pcx_file;
    std::fprintf(stderr, "dotjob: %s: %s\n", name.c_str(), std::strerror(e.err));
    std::fflush(stderr);
}

constexpr const char* out_of_memory = "Out of memory";

// A layout only tone printing prints: the console says what it always
// said, and standard error which switch would print it.
void tell_tone(const std::string& image, const std::string& type) {
    const std::string kind = type.substr(0, type.find("..."));
    std::fprintf(stderr, "dotjob: %s: %s images print with -g\n", image.c_str(), kind.c_str());
    std::fflush(stderr);
}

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

bool prints_to_stdout(const std::string& port) {
    struct stat out, p;
    if (::fstat(STDOUT_FILENO, &out) != 0) return false;
    if (::stat(prt_path(port).path.c_str(), &p) != 0) return false;
    return out.st_dev == p.st_dev && out.st_ino == p.st_ino;
}

// The console is standard error when the printer data goes to standard
// output's file. False when memory runs out before it is known.
bool choose_console(cli_job& j, int argc, char** argv) {
    if (!heap_has_room()) return false;
    try {
        j.console = prints_to_stdout(named_port(argc, argv)) ? stderr : stdout;
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

int stop(cli_job& j, const fatal_error& e) {
    std::fprintf(j.console, "%s\n", e.msg);
    std::fflush(j.console);
    report_cause(j, e);
    close_streams(j);
    return 1;
}

}  // namespace

bool is_switch(const char* arg) {
    if (arg[0] == '-') return true;
    return arg[0] == '/' && std::strchr(arg + 1, '/') == nullptr;
}

void parse_args(cli_job& j, int argc, char** argv) {
    print_settings& s = j.settings;
    bool laid_out = false;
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
        case 'g': s.tone = true; break;
        case 'i': s.invert = true; break;
        case 'r': scan_resolution(value, s.resolution); break;
        case 'x': scan_origin(value, s.x_origin); break;
        case 'y': scan_origin(value, s.y_origin); break;
        case 'c': scan_compression(value, s.compression); break;
        case 'p': scan_paper(value, s.layout); break;
        case 's': scan_scaling(value, s.layout), laid_out = true; break;
        case 'n': scan_natural(value, s.layout), laid_out = true; break;
        case 'd': scan_ppi(value, s.layout), laid_out = true; break;
        case 'a': scan_position(value, s.layout), laid_out = true; break;
        case 'o': scan_orientation(value, s.layout), laid_out = true; break;
        default: fatal("Invalid Switch");
        }
    }
    if (j.pcx_file.empty()) fatal("No PCX file name given.");
    // Any of the layout's switches lays the image out, on Letter unless
    // another paper is named.
    if (laid_out && !s.layout.paper) s.layout.paper = find_paper("letter");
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

namespace {

void show_usage(std::FILE* console) {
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
    for (const char* p : pieces) std::fputs(p, console);
}

// The usage text and the switches it does not list, for --help and -h.
void show_help(std::FILE* console) {
    show_usage(console);
    constexpr const char* pieces[] = {
        "also     : -g      : print in tones, as the image looks\n",
        "           -c[n]   : compressed rows: -c0 none (def), -c2 PackBits,\n",
        "                     -c3 delta row, -c the smallest for each row\n",
        "           -r600   : 600 dpi is accepted too\n",
        "           -pNAME  : lay the image out on a whole page of paper NAME:\n",
        "                     letter (def), legal, executive, ledger, a3, a4, a5,\n",
        "                     com10, monarch, dl, c5, b5\n",
        "           -sMODE  : scaling: auto (def), fit, fill, none, or N % of fit\n",
        "           -nN     : N % of the natural size\n",
        "           -dN     : the image's pixels per inch (def: its header's, or 100)\n",
        "           -aPOS   : position: center (def), top, bottom, left, right,\n",
        "                     top-left, top-right, bottom-left, bottom-right\n",
        "           -oTURN  : auto (def), portrait, landscape, reverse-landscape,\n",
        "                     reverse-portrait\n",
        "           --help, -h : this text; --version : the version\n",
        "\n",
    };
    for (const char* p : pieces) std::fputs(p, console);
}

// Opens both streams, prints the image through the print entry with its
// console words, and closes them; false when the image type cannot be
// printed.
bool print_pcx(cli_job& j) {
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

    // A terminal line gets its settings back whatever ended the job.
    struct port_guard {
        cli_job& j;
        const prt_port_state& state;
        ~port_guard() {
            if (j.prt_fp) close_prt(j.prt_fp, state);
            j.prt_fp = nullptr;
        }
    } guard{j, port_state};

    // The first page passed over that tone printing would print, for the
    // hint: not the last page shown, which of a DCX file may have printed.
    const char* tone_hint = nullptr;
    print_progress words;
    words.header = [&j](const image_info&) { progress(j.console, progress_header_text(j.pcx_file).c_str()); };
    words.raster = [&j, &tone_hint](const image_info& info) {
        if (!info.type && !tone_hint) tone_hint = info.tone_type;
        progress(j.console, progress_raster_text(info).c_str());
    };
    const print_result result = print_image(j.settings, j.pcx_fp, stdio_output(j.prt_fp), words);
    const bool printed = result.pages > 0 && result.skipped == 0;

    // The printer is closed before " done ": a close that fails means the
    // data may not have reached it.
    std::FILE* p = j.prt_fp;
    j.prt_fp = nullptr;
    if (!close_prt(p, port_state)) fatal("Error writing to printer", errno, fault_on::printer);
    progress(j.console, " done ");
    if (!printed && tone_hint) tell_tone(j.pcx_file, tone_hint);
    std::fclose(j.pcx_fp);
    j.pcx_fp = nullptr;
    return printed;
}

}  // namespace

int dotjob_main(int argc, char** argv) {
    cli_job j;
    const bool chosen = choose_console(j, argc, argv);
    const std::string_view first = argc < 2 ? "" : argv[1];
    if (first == "--version") {
        progress(j.console, "dotjob " DOTJOB_VERSION "\n");
        return 0;
    }
    progress(j.console, "\nPrint PCX File on LaserJet\n");
    if (!chosen) return stop(j, fatal_error(out_of_memory));
    if (first == "--help" || first == "-h") {
        show_help(j.console);
        std::fflush(j.console);
        return 0;
    }
    if (argc < 2 || argv[1][0] == '?') {
        show_usage(j.console);
        std::fflush(j.console);
        return 0;
    }
    try {
        parse_args(j, argc, argv);
        const bool printed = print_pcx(j);
        progress(j.console, "\nend-of-program");
        return printed ? 0 : 1;
    } catch (const fatal_error& e) {
        return stop(j, e);
    } catch (const std::bad_alloc&) {
        return stop(j, fatal_error(out_of_memory));
    }
}
