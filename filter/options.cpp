#include "filter/options.h"

#include <cups/cups.h>
#include <cups/ppd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <strings.h>

#include "pcl/pcl.h"

namespace {

// The options that are also PPD options, whose queue default the PPD holds.
constexpr const char* ppd_options[] = {"Resolution", "Invert",    "Tone",  "Compression",
                                       "PageSize",   "InputSlot", "Duplex"};

struct cups_options {
    int count = 0;
    cups_option_t* list = nullptr;
    cups_options() = default;
    cups_options(const cups_options&) = delete;
    cups_options& operator=(const cups_options&) = delete;
    ~cups_options() { cupsFreeOptions(count, list); }
    const char* get(const char* name) const { return cupsGetOption(name, count, list); }
};

// The PPD interface is the only one libcups has for a queue's defaults; it is
// marked deprecated in favour of calls that ask a running scheduler, which a
// filter run by cupsfilter does not have.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
struct ppd_handle {
    ppd_file_t* ppd = nullptr;
    explicit ppd_handle(const char* file) {
        if (file && *file) ppd = ppdOpenFile(file);
    }
    ppd_handle(const ppd_handle&) = delete;
    ppd_handle& operator=(const ppd_handle&) = delete;
    ~ppd_handle() {
        if (ppd) ppdClose(ppd);
    }
};

void add_ppd_defaults(const ppd_handle& h, cups_options& o) {
    if (!h.ppd) return;
    for (const char* name : ppd_options) {
        const ppd_option_t* opt = ppdFindOption(h.ppd, name);
        if (opt && opt->defchoice[0]) o.count = cupsAddOption(name, opt->defchoice, o.count, &o.list);
    }
}
#pragma GCC diagnostic pop

// The job's own options, and the queue's defaults under them.
struct job_options {
    cups_options job, queue;
    const char* get(const char* name) const {
        const char* v = job.get(name);
        return v ? v : queue.get(name);
    }
    // The first of `names` the job gives, else the first the queue does;
    // `named` is the name it came by.
    const char* first(std::initializer_list<const char*> names, const char*& named) const {
        for (const cups_options* o : {&job, &queue})
            for (const char* name : names)
                if (const char* v = o->get(name)) {
                    named = name;
                    return v;
                }
        return nullptr;
    }
};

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

// A whole number from `low` to `high`, as the whole text.
long read_whole(const char* text, long low, long high, const char* bad) {
    char* end = nullptr;
    const long n = std::strtol(text, &end, 10);
    if (end == text || *end || n < low || n > high) fatal(bad);
    return n;
}

const char* bad_paper(const char* named) {
    if (is(named, "media"))
        return "media may only be Letter, Legal, Executive, Tabloid, A3, A4, A5, Env10, EnvMonarch, EnvDL, EnvC5 or "
               "EnvISOB5";
    if (is(named, "PageRegion"))
        return "PageRegion may only be Letter, Legal, Executive, Tabloid, A3, A4, A5, Env10, EnvMonarch, EnvDL, EnvC5 "
               "or EnvISOB5";
    return "PageSize may only be Letter, Legal, Executive, Tabloid, A3, A4, A5, Env10, EnvMonarch, EnvDL, EnvC5 or "
           "EnvISOB5";
}

// libcups keeps a PPD's sizes as floats, a hair off the decimals written,
// which could move an edge of the area by a dot at a rounding. A PPD writes
// them with a few decimals, so thousandths of a point give them back.
double as_written(float v) { return std::round(double{v} * 1000) / 1000; }

// The printable area of `paper` from the PPD's ImageableArea for it, kept as
// its distances from the edges of the PPD's PaperDimension, so that a PPD
// that rounds the paper's size keeps its margins.
void read_area(const ppd_handle& h, page_layout& l) {
    if (!h.ppd) return;
    for (int i = 0; i < h.ppd->num_sizes; ++i) {
        const ppd_size_t& size = h.ppd->sizes[i];
        if (find_paper(size.name) != l.paper) continue;
        if (size.right <= size.left || size.top <= size.bottom) return;
        const double width = size.width > 0 ? as_written(size.width) : l.paper->width_pt;
        const double length = size.length > 0 ? as_written(size.length) : l.paper->height_pt;
        l.area_llx = as_written(size.left);
        l.area_lly = as_written(size.bottom);
        l.area_urx = l.paper->width_pt - (width - as_written(size.right));
        l.area_ury = l.paper->height_pt - (length - as_written(size.top));
        return;
    }
}

// The trays of a generic PCL 5 laser and their paper-source codes
// (ESC&l#H): 1 the main (upper) tray, 2 manual feed, 3 manual envelope
// feed, 4 the alternate (lower) tray, 6 the envelope feeder; Auto sends no
// command, so the printer takes the tray that holds the paper.
struct tray {
    const char* name;
    int code;
};
constexpr tray trays[] = {{"Auto", 0},   {"Tray1", 1},          {"Tray2", 4},
                          {"Manual", 2}, {"ManualEnvelope", 3}, {"Envelope", 6}};

int read_tray(const char* text) {
    for (const tray& t : trays)
        if (is(text, t.name)) return t.code;
    fatal("InputSlot may only be Auto, Tray1, Tray2, Manual, ManualEnvelope or Envelope");
}

int read_duplex(const char* text, const char* named) {
    if (is(named, "sides")) {
        if (is(text, "one-sided")) return 0;
        if (is(text, "two-sided-long-edge")) return 1;
        if (is(text, "two-sided-short-edge")) return 2;
        fatal("sides may only be one-sided, two-sided-long-edge or two-sided-short-edge");
    }
    if (is(text, "None")) return 0;
    if (is(text, "DuplexNoTumble")) return 1;
    if (is(text, "DuplexTumble")) return 2;
    fatal("Duplex may only be None, DuplexNoTumble or DuplexTumble");
}

print_turn read_orientation(const char* text, const char* named) {
    if (is(named, "landscape"))
        return read_bool(text, "landscape may only be true or false") ? print_turn::landscape : print_turn::portrait;
    constexpr print_turn turns[] = {print_turn::portrait, print_turn::landscape, print_turn::reverse_landscape,
                                    print_turn::reverse_portrait};
    return turns[read_whole(text, 3, 6, "orientation-requested may only be 3, 4, 5 or 6") - 3];
}

bool read_collate(const char* text, const char* named) {
    if (is(named, "collate")) return read_bool(text, "collate may only be true or false");
    // Each but the uncollated handling makes a copy of the whole document
    // before the next.
    for (const char* whole : {"separate-documents-collated-copies", "single-document", "single-document-new-sheet"})
        if (is(text, whole)) return true;
    if (is(text, "separate-documents-uncollated-copies")) return false;
    fatal(
        "multiple-document-handling may only be single-document, single-document-new-sheet, "
        "separate-documents-collated-copies or separate-documents-uncollated-copies");
}

void read_layout(const job_options& o, const ppd_handle& h, page_layout& l) {
    const char* named = nullptr;
    const char* v = o.first({"PageSize", "PageRegion", "media"}, named);
    l.paper = find_paper(v ? v : "Letter");
    if (!l.paper) fatal(bad_paper(named));
    read_area(h, l);

    if ((v = o.first({"print-scaling", "fit-to-page"}, named))) {
        if (is(named, "fit-to-page")) {
            if (read_bool(v, "fit-to-page may only be true or false")) l.scaling = print_scaling::fit;
        } else if (!read_scaling(v, l.scaling)) {
            fatal("print-scaling may only be auto, auto-fit, fit, fill or none");
        }
    }
    if ((v = o.get("scaling")))
        l.fit_percent = static_cast<int>(read_whole(v, 1, 1000, "scaling must be a percentage from 1 to 1000"));
    if ((v = o.get("natural-scaling")))
        l.natural_percent =
            static_cast<int>(read_whole(v, 1, 1000, "natural-scaling must be a percentage from 1 to 1000"));
    if ((v = o.get("ppi"))) {
        char* end = nullptr;
        const double ppi = std::strtod(v, &end);
        if (end == v || *end || !(ppi >= 1 && ppi <= 10000)) fatal("ppi must be a number from 1 to 10000");
        l.ppi = ppi;
    }
    if ((v = o.get("position")) && !read_anchor(v, l.position))
        fatal(
            "position may only be center, top, bottom, left, right, top-left, top-right, bottom-left or bottom-right");
    if ((v = o.first({"orientation-requested", "landscape"}, named))) l.turn = read_orientation(v, named);

    if ((v = o.get("InputSlot"))) l.source = read_tray(v);
    if ((v = o.first({"Duplex", "sides"}, named))) l.duplex = read_duplex(v, named);
    if ((v = o.first({"collate", "multiple-document-handling"}, named))) l.collate = read_collate(v, named);
}

const char* compression_name(int compression) {
    switch (compression) {
    case 0: return "none";
    case 2: return "2";
    case 3: return "3";
    default: return "auto";
    }
}

std::string scaling_name(const page_layout& l) {
    if (l.fit_percent) return std::to_string(l.fit_percent) + "% of fit";
    if (l.natural_percent) return std::to_string(l.natural_percent) + "% of natural size";
    return scaling_word(l.scaling);
}

const char* tray_name(int code) {
    for (const tray& t : trays)
        if (t.code == code) return t.name;
    return "Auto";
}

const char* sides_name(int duplex) {
    return duplex == 1 ? "two-sided-long-edge" : duplex == 2 ? "two-sided-short-edge" : "one-sided";
}

}  // namespace

print_settings read_options(const char* options, const char* ppd_file) {
    const ppd_handle ppd(ppd_file);
    job_options o;
    add_ppd_defaults(ppd, o.queue);
    o.job.count = cupsParseOptions(options, 0, &o.job.list);

    print_settings s;
    s.resolution = 300;
    s.tone = true;
    s.compression = pcl_compress_auto;
    s.page = true;
    if (const char* v = o.get("Resolution")) s.resolution = read_resolution(v);
    if (const char* v = o.get("Invert")) s.invert = read_bool(v, "Invert may only be true or false");
    if (const char* v = o.get("Tone")) s.tone = read_bool(v, "Tone may only be true or false");
    if (const char* v = o.get("Compression")) s.compression = read_compression(v);
    if (const char* v = o.get("x-origin")) s.x_origin = read_origin(v, "x-origin must be a number of inches");
    if (const char* v = o.get("y-origin")) s.y_origin = read_origin(v, "y-origin must be a number of inches");
    read_layout(o, ppd, s.layout);
    return s;
}

int read_copies(const char* text) {
    char* end = nullptr;
    const long n = std::strtol(text, &end, 10);
    if (end == text || *end || n < 1 || n > INT16_MAX) fatal("Copies must be a whole number from 1 to 32767");
    return static_cast<int>(n);
}

std::string settings_text(const print_settings& s) {
    const page_layout& l = s.layout;
    char area[128] = "default";
    if (l.area_llx != 0 || l.area_lly != 0 || l.area_urx != 0 || l.area_ury != 0)
        std::snprintf(area, sizeof area, "%g %g %g %g", l.area_llx, l.area_lly, l.area_urx, l.area_ury);
    char ppi[32] = "header";
    if (l.ppi > 0) std::snprintf(ppi, sizeof ppi, "%g", l.ppi);
    return std::to_string(s.resolution) + " dpi, origin " + std::to_string(s.x_origin) + "," +
           std::to_string(s.y_origin) + ", invert " + (s.invert ? "on" : "off") + ", tone " + (s.tone ? "on" : "off") +
           ", compression " + compression_name(s.compression) + ", " + std::to_string(s.copies) + " copies, paper " +
           (l.paper ? l.paper->name : "none") + ", area " + area + ", scaling " + scaling_name(l) + ", ppi " + ppi +
           ", position " + anchor_word(l.position) + ", orientation " + turn_word(l.turn) + ", tray " +
           tray_name(l.source) + ", sides " + sides_name(l.duplex) + ", collate " + (l.collate ? "on" : "off");
}
