// The two printer models, and a job's options as the print entry's settings.
//
//   generic_pcl5e   PCL 5e laser: 300 and 600 dpi, compression modes 0, 2
//                   and 3, duplex
//   pcl4_laser      PCL 4 class laser (LaserJet II): 75, 100, 150 and
//                   300 dpi, modes 0 and 2, one-sided
//
// Both feed Letter, Legal, Executive, A4, A5 and the COM-10, Monarch, DL, C5
// and B5 envelopes, with pcl/paper.h's printable area (a quarter inch left
// and right, 0.2 inch at top and bottom). A tray is a PWG media source and
// its PCL paper source code; "auto" sends none, so the printer feeds as it
// is set up.
//
// dotjob's own options are vendor attributes of the job, each with a
// printer default:
//
//   dotjob-tone          boolean, default true: print the image as it looks
//   dotjob-invert        boolean, default false
//   dotjob-compression   none, packbits, delta-row or auto (PCL 5e; the
//                        default auto: the smallest of modes 0, 2 and 3 a
//                        row); none or packbits (PCL 4, default packbits)
//   dotjob-position      where the image sits in the printable area:
//                        center (default), top, bottom, left, right,
//                        top-left, top-right, bottom-left, bottom-right
#pragma once

#include <pappl/pappl.h>

#include <span>
#include <string_view>

#include "paths/print.h"

namespace dotapp {

struct tray {
    const char* source;  // PWG media source name
    int pcl;             // ESC&l#H code; 0: none sent
    const char* media;   // the paper it holds when the printer is added
    const char* type;    // PWG media type of that paper
};

struct driver_model {
    const char* name;
    const char* make_and_model;
    const char* device_id;
    int ppm;
    std::span<const int> resolutions;
    int default_resolution;
    bool duplex;
    std::span<const tray> trays;
    std::span<const char* const> compressions;  // dotjob-compression keywords
    const char* default_compression;
};

extern const driver_model pcl5e_model;
extern const driver_model pcl4_model;
// By driver name; null when neither.
const driver_model* find_model(std::string_view name);

// Every media size both models feed, as PWG names (pcl/paper.h knows them all).
extern const std::span<const char* const> model_media;
extern const std::span<const char* const> model_media_types;

// The printable area's margins, in hundredths of a millimetre.
constexpr int margin_left_right = 635;
constexpr int margin_top_bottom = 508;

constexpr const char* attr_tone = "dotjob-tone";
constexpr const char* attr_invert = "dotjob-invert";
constexpr const char* attr_compression = "dotjob-compression";
constexpr const char* attr_position = "dotjob-position";

// The compression mode of a dotjob-compression keyword, or false.
bool read_compression(std::string_view word, int& out);

// A job's settings from the options the framework made for it (media,
// margins, source, scaling, orientation, sides, copies, resolution and the
// vendor options): a whole page laid out on the job's paper, each DCX page
// on a sheet of its own, collated copies of a DCX file when `collate`.
// A value the model cannot print ends through fatal.
print_settings job_settings(const pappl_pr_options_t& options, const driver_model& model, bool collate);

}  // namespace dotapp
