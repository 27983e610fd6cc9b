// The print entry: one image printed as PCL raster, for every front end
// (the command line, the CUPS filter, the fuzz target, the printer
// application).
//
//   print_image(settings, image, printer[, progress])
//
// reads the image's header and checks it, chooses the routine of its
// layout, frames the raster (and, for a whole page, the page) on the
// printer, sends one raster row per image row and ends the raster. What the
// console would say comes back through `progress` as the job goes; a failure
// comes back as fatal_error (pcl/error.h) with its fixed message, after the
// printer has been sent the end of whatever it started.
//
// How a row travels:
//
//   decoder (pcx/) → routine (paths/: one per layout) → row stage → row sink
//   (pcl/sink.h) → printer output (a write callback)
//
// A routine decodes a line at a time and builds the row of dots it prints;
// it takes the room for each row from stage_row and hands the finished row
// to stage_put (paths/routines.h), never to the sink. That stage is where
// anything that works on whole rows goes between the image and the printer:
// today it passes every row on as it is.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include "pcl/compress.h"
#include "pcl/error.h"
#include "pcl/sink.h"

// How a job prints, the same value for every front end.
struct print_settings {
    std::int16_t resolution = 100;  // raster dots per inch: 75, 100, 150, 300 or 600
    bool invert = false;            // every decoded byte complemented; in tone, the negative
    bool tone = false;              // each layout as it looks, in grey (paths/tone.h)
    std::int16_t x_origin = 0;      // the raster's top-left corner, in 1/300 inch
    std::int16_t y_origin = 0;
    int compression = 0;  // raster rows: 0 plain, 2, 3 or pcl_compress_auto (pcl/compress.h)
    // A whole page, as a print system sends one (pcl/pcl.h): a reset before
    // and after, and the printer's copy count.
    bool page = false;
    int copies = 1;
};

// What the header says, for the console.
struct image_info {
    int width = 0, height = 0, bytes_per_line = 0;
    const char* type = nullptr;       // the console's word for the layout ("16 color..."); null: not printable
    const char* tone_type = nullptr;  // its word with tone printing, when that prints it; else null
};

// What the job tells its front end while it runs; either may be empty.
struct print_progress {
    // The header was read and passed its checks; nothing was sent yet.
    std::function<void(const image_info&)> header;
    // The start commands went out; the rows follow.
    std::function<void(const image_info&)> raster;
};

// The job's console words, as the command line writes them: once the
// header is known, and once the raster has started.
std::string progress_header_text(const std::string& image_name);
std::string progress_raster_text(const image_info& info);

struct print_result {
    int pages = 0;  // 0: the layout cannot be printed, and only the raster frame was sent
};

// Prints the image that `image` holds, positioned at its start (the
// header). 256-colour images need a stream that seeks: their palette is at
// the end.
print_result print_image(const print_settings& s, std::FILE* image, const printer_output& printer,
                         const print_progress& progress = {});
