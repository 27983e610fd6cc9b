#include "filter/options.h"

#include <cups/cups.h>
#include <cups/ppd.h>

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <strings.h>

#include "pcl/pcl.h"

namespace {

// The options that are also PPD options, whose queue default the PPD holds.
constexpr const char* ppd_options[] = {"Resolution", "Invert", "Tone", "Compression"};

struct cups_options {
    int count = 0;
    cups_option_t* list = nullptr;
    ~cups_options() { cupsFreeOptions(count, list); }
    const char* get(const char* name) const { return cupsGetOption(name, count, list); }
};

// The PPD interface is the only one libcups has for a queue's defaults; it is
// marked deprecated in favour of calls that ask a running scheduler, which a
// filter run by cupsfilter does not have.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
void add_ppd_defaults(const char* ppd_file, cups_options& o) {
    if (!ppd_file || !*ppd_file) return;
    ppd_file_t* ppd = ppdOpenFile(ppd_file);
    if (!ppd) return;
    for (const char* name : ppd_options) {
        const ppd_option_t* opt = ppdFindOption(ppd, name);
        if (opt && opt->defchoice[0]) o.count = cupsAddOption(name, opt->defchoice, o.count, &o.list);
    }
    ppdClose(ppd);
}
#pragma GCC diagnostic pop

bool is(const char* text, const char* word) { return strcasecmp(text, word) == 0; }

bool read_bool(const char* text, const char* bad) {
    for (const char* yes : {"true", "yes", "on", "1"})
        if (is(text, yes)) return true;
    for (const char* no : {"false", "no", "off", "0"})
        if (is(text, no)) return false;
    fatal(bad);
}

std::int16_t read_resolution(const char* text) {
    constexpr const char* bad = "Resolution may only be 75, 100, 150, 300 or 600 dpi";
    char* end = nullptr;
    const long dpi = std::strtol(text, &end, 10);
    if (end == text) fatal(bad);
    // "600x600dpi": the two directions must agree, since PCL raster has one.
    if (*end == 'x' || *end == 'X') {
        const char* second = end + 1;
        if (std::strtol(second, &end, 10) != dpi || end == second) fatal(bad);
    }
    if (*end && !is(end, "dpi")) fatal(bad);
    if (!pcl_resolution_allowed(dpi)) fatal(bad);
    return static_cast<std::int16_t>(dpi);
}

int read_compression(const char* text) {
    if (is(text, "auto")) return pcl_compress_auto;
    if (is(text, "none") || is(text, "0")) return 0;
    if (is(text, "2")) return 2;
    if (is(text, "3")) return 3;
    fatal("Compression may only be none, auto, 2 or 3");
}

std::int16_t read_origin(const char* text, const char* bad) {
    char* end = nullptr;
    const double inches = std::strtod(text, &end);
    if (end == text || *end) fatal(bad);
    return pcl_origin_units(inches);
}

}  // namespace

print_settings read_options(const char* options, const char* ppd_file) {
    cups_options o;
    add_ppd_defaults(ppd_file, o);
    o.count = cupsParseOptions(options, o.count, &o.list);

    print_settings s;
    s.resolution = 300;
    s.compression = pcl_compress_auto;
    s.page = true;
    if (const char* v = o.get("Resolution")) s.resolution = read_resolution(v);
    if (const char* v = o.get("Invert")) s.invert = read_bool(v, "Invert may only be true or false");
    if (const char* v = o.get("Tone")) s.tone = read_bool(v, "Tone may only be true or false");
    if (const char* v = o.get("Compression")) s.compression = read_compression(v);
    if (const char* v = o.get("x-origin")) s.x_origin = read_origin(v, "x-origin must be a number of inches");
    if (const char* v = o.get("y-origin")) s.y_origin = read_origin(v, "y-origin must be a number of inches");
    return s;
}

int read_copies(const char* text) {
    char* end = nullptr;
    const long n = std::strtol(text, &end, 10);
    if (end == text || *end || n < 1 || n > INT16_MAX) fatal("Copies must be a whole number from 1 to 32767");
    return static_cast<int>(n);
}
