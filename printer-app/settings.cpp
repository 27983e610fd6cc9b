/*
 * Holds the tables that describe the two printer models and turns the framework's job options into
 * print_settings. find_model picks a model, and job_settings then reads the options against its
 * resolutions, trays and default compression. Vendor options are looked up by name and fall back
 * to a default when absent, while the standard ones are converted field by field. A resolution,
 * compression, paper or position that can't be used goes to fatal, so settings come back only once
 * these have passed.
 */
#include "printer-app/settings.h"

#include <cstring>
#include <strings.h>

#include "pcl/compress.h"
#include "pcl/error.h"
#include "pcl/paper.h"
#include "pcl/pcl.h"

namespace dotapp {

namespace {

// The models hold spans over these tables, so the tables need static storage and must be defined
// above them.
constexpr int pcl5e_resolutions[] = {300, 600};
constexpr int pcl4_resolutions[] = {75, 100, 150, 300};

// ESC&l#H codes: 1 the main tray, 2 manual feed, 3 manual envelope feed, 4
// the lower (alternate) tray, 6 the envelope feeder a PCL 5e laser takes.
constexpr tray pcl5e_trays[] = {
    {"auto", 0, "na_letter_8.5x11in", "stationery"},         {"main", 1, "na_letter_8.5x11in", "stationery"},
    {"alternate", 4, "iso_a4_210x297mm", "stationery"},      {"manual", 2, "na_letter_8.5x11in", "stationery"},
    {"envelope", 6, "na_number-10_4.125x9.5in", "envelope"},
};
constexpr tray pcl4_trays[] = {
    {"auto", 0, "na_letter_8.5x11in", "stationery"},
    {"main", 1, "na_letter_8.5x11in", "stationery"},
    {"manual", 2, "na_letter_8.5x11in", "stationery"},
    {"envelope", 3, "na_number-10_4.125x9.5in", "envelope"},
};

constexpr const char* pcl5e_compressions[] = {"none", "packbits", "delta-row", "auto"};
constexpr const char* pcl4_compressions[] = {"none", "packbits"};

// Each name here must also be one find_paper knows, or a job on that paper ends in fatal.
constexpr const char* media_names[] = {
    "na_letter_8.5x11in", "na_legal_8.5x14in",        "na_executive_7.25x10.5in", "iso_a4_210x297mm",
    "iso_a5_148x210mm",   "na_number-10_4.125x9.5in", "na_monarch_3.875x7.5in",   "iso_dl_110x220mm",
    "iso_c5_162x229mm",   "iso_b5_176x250mm",
};
constexpr const char* media_types[] = {"stationery", "stationery-heavyweight", "transparency", "labels", "envelope"};

struct compression_word {
    const char* word;
    int mode;
};
constexpr compression_word compression_words[] = {
    {"none", 0}, {"packbits", 2}, {"delta-row", 3}, {"auto", pcl_compress_auto}};

const char* vendor_value(const pappl_pr_options_t& o, const char* name) {
    return cupsGetOption(name, o.num_vendor, o.vendor);
}

// An absent option gives the fallback; a present one is true only for the word true, in upper or
// lower case, so 1 or yes reads as false.
bool vendor_true(const pappl_pr_options_t& o, const char* name, bool fallback) {
    const char* v = vendor_value(o, name);
    if (!v) return fallback;
    return strcasecmp(v, "true") == 0;
}

print_turn turn_of(ipp_orient_t o) {
    switch (o) {
    case IPP_ORIENT_PORTRAIT: return print_turn::portrait;
    case IPP_ORIENT_LANDSCAPE: return print_turn::landscape;
    case IPP_ORIENT_REVERSE_LANDSCAPE: return print_turn::reverse_landscape;
    case IPP_ORIENT_REVERSE_PORTRAIT: return print_turn::reverse_portrait;
    default: return print_turn::automatic;
    }
}

// The value is tested as bits, so the order decides when more than one is set: fit before fill
// before none.
print_scaling scaling_of(pappl_scaling_t s) {
    if (s & PAPPL_SCALING_FIT) return print_scaling::fit;
    if (s & PAPPL_SCALING_FILL) return print_scaling::fill;
    if (s & PAPPL_SCALING_NONE) return print_scaling::none;
    return print_scaling::automatic;
}

// A side margin of 635 hundredths of a millimetre comes to 18 points.
constexpr double points_per_hmm = 72.0 / 2540.0;

}  // namespace

const driver_model pcl5e_model = {"generic_pcl5e",
                                  "Generic PCL 5e Laser",
                                  "MFG:Generic;MDL:PCL 5e Laser;CMD:PCL;",
                                  20,
                                  pcl5e_resolutions,
                                  600,
                                  true,
                                  pcl5e_trays,
                                  pcl5e_compressions,
                                  "auto"};
const driver_model pcl4_model = {"pcl4_laser",
                                 "Generic PCL 4 Laser",
                                 "MFG:Generic;MDL:PCL 4 Laser;CMD:PCL;",
                                 8,
                                 pcl4_resolutions,
                                 300,
                                 false,
                                 pcl4_trays,
                                 pcl4_compressions,
                                 "packbits"};

const std::span<const char* const> model_media = media_names;
const std::span<const char* const> model_media_types = media_types;

const driver_model* find_model(std::string_view name) {
    if (name == pcl5e_model.name) return &pcl5e_model;
    if (name == pcl4_model.name) return &pcl4_model;
    return nullptr;
}

// out is written only on a match, so a caller's value survives an unknown word.
bool read_compression(std::string_view word, int& out) {
    for (const compression_word& w : compression_words)
        if (word == w.word) {
            out = w.mode;
            return true;
        }
    return false;
}

print_settings job_settings(const pappl_pr_options_t& o, const driver_model& model, bool collate) {
    print_settings s;
    const int dpi = o.printer_resolution[0];
    bool offered = false;
    // The model's list and pcl_resolution_allowed must both accept the value: 600 dpi is refused
    // on the PCL 4 model because its list ends at 300.
    for (int r : model.resolutions) offered = offered || r == dpi;
    if (!offered || !pcl_resolution_allowed(dpi)) fatal("Resolution may only be 75, 100, 150, 300 or 600");
    s.resolution = static_cast<std::int16_t>(dpi);

    s.tone = vendor_true(o, attr_tone, true);
    s.invert = vendor_true(o, attr_invert, false);
    const char* compression = vendor_value(o, attr_compression);
    if (!read_compression(compression ? compression : model.default_compression, s.compression))
        fatal("Compression may only be 0, 2 or 3");

    page_layout& l = s.layout;
    // A null paper must stop here, since the area below is measured from its width and height.
    l.paper = find_paper(o.media.size_name);
    if (!l.paper) fatal("Paper may only be letter, legal, executive, a4, a5, com10, monarch, dl, c5 or b5");
    // The framework's margins as a PPD's ImageableArea: points from the
    // sheet's lower-left corner.
    l.area_llx = o.media.left_margin * points_per_hmm;
    l.area_lly = o.media.bottom_margin * points_per_hmm;
    // On a sheet 612 points wide a right margin of 635 puts this edge at 612 - 18 = 594.
    l.area_urx = l.paper->width_pt - o.media.right_margin * points_per_hmm;
    l.area_ury = l.paper->height_pt - o.media.top_margin * points_per_hmm;
    l.scaling = scaling_of(o.print_scaling);
    const char* position = vendor_value(o, attr_position);
    // Without the option the layout keeps its own default position; a word read_anchor rejects
    // ends in fatal.
    if (position && !read_anchor(position, l.position))
        fatal(
            "Position may only be center, top, bottom, left, right, top-left, top-right, bottom-left or bottom-right");
    l.turn = turn_of(o.orientation_requested);
    // A source that matches no tray leaves l.source as it was, and auto gives 0, which sends no
    // code.
    for (const tray& t : model.trays)
        if (std::strcmp(t.source, o.media.source) == 0) l.source = t.pcl;
    // On a one-sided model the sides option is ignored rather than refused.
    if (model.duplex) {
        if (o.sides == PAPPL_SIDES_TWO_SIDED_LONG_EDGE) l.duplex = 1;
        if (o.sides == PAPPL_SIDES_TWO_SIDED_SHORT_EDGE) l.duplex = 2;
    }
    l.collate = collate;

    s.page = true;
    // Zero or negative copies count as one.
    s.copies = o.copies < 1 ? 1 : o.copies;
    return s;
}

}  // namespace dotapp
