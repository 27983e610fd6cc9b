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
#include <string_view>

#include "pcl/compress.h"
#include "pcl/error.h"
#include "pcl/paper.h"
#include "pcl/sink.h"

// Page layout (../shared/layout.md gives the rules): the image laid out on
// a sheet of paper, scaled, placed and turned as the print system's options
// say, each page of a DCX file on a sheet of its own.
enum class print_scaling { automatic, fit, fill, none };
enum class print_anchor { center, top, bottom, left, right, top_left, top_right, bottom_left, bottom_right };
// The orientation asked for; automatic: landscape when that prints the
// image larger.
enum class print_turn { automatic, portrait, landscape, reverse_landscape, reverse_portrait };

struct page_layout {
    const paper_size* paper = nullptr;  // null: no layout, the raster at the origin as it always was
    // The printable area, in points from the sheet's lower-left corner as
    // a PPD's ImageableArea gives it; all 0: the paper's usual one (a
    // quarter inch left and right, 0.2 inch at top and bottom).
    double area_llx = 0, area_lly = 0, area_urx = 0, area_ury = 0;
    print_scaling scaling = print_scaling::automatic;
    int fit_percent = 0;      // scaling=N: N % of the fitted size; 0: not asked
    int natural_percent = 0;  // natural-scaling=N: N % of the natural size; 0: not asked
    double ppi = 0;           // the image's pixels per inch; 0: its header's when plausible, else 100
    print_anchor position = print_anchor::center;
    print_turn turn = print_turn::automatic;
    int source = 0;        // the paper source's PCL code; 0: the printer's own
    int duplex = 0;        // 0 one-sided, 1 long edge, 2 short edge
    bool collate = false;  // with copies of a DCX file: the whole document again, not each page
};

// The natural size's pixels per inch when the header gives none that is
// plausible.
constexpr double natural_ppi = 100;

// The print system's words for the layout's choices, in any case:
// "auto" (or "auto-fit"), "fit", "fill", "none"; "center", "top", ...,
// "bottom-right"; "auto", "portrait", "landscape", "reverse-landscape",
// "reverse-portrait". False for any other word.
bool read_scaling(std::string_view word, print_scaling& out);
bool read_anchor(std::string_view word, print_anchor& out);
bool read_turn(std::string_view word, print_turn& out);
// And the first word of each choice, for messages and logs.
const char* scaling_word(print_scaling v);
const char* anchor_word(print_anchor v);
const char* turn_word(print_turn v);

// How a job prints, the same value for every front end.
struct print_settings {
    std::int16_t resolution = 100;  // raster dots per inch: 75, 100, 150, 300 or 600
    bool invert = false;            // every decoded byte complemented; in tone, the negative
    bool tone = false;              // each layout as it looks, in grey (paths/tone.h)
    std::int16_t x_origin = 0;      // the raster's top-left corner, in 1/300 inch
    std::int16_t y_origin = 0;
    int compression = 0;  // raster rows: 0 plain, 2, 3 or pcl_compress_auto (pcl/compress.h)
    // A whole page, as a print system sends one (pcl/pcl.h): a reset before
    // and after, and the printer's copy count. A layout is always a whole
    // page, and then x_origin and y_origin move the image from its place.
    bool page = false;
    int copies = 1;
    page_layout layout;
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
    int pages =
        0;  // images printed; 0 and no layout: the only one cannot be printed, and only the raster frame went out
    int skipped = 0;  // images of a layout that cannot be printed
};

// Prints the image that `image` holds, positioned at its start (the
// header). 256-colour images need a stream that seeks: their palette is at
// the end. With a layout, a DCX file prints every page; its stream must
// seek too.
print_result print_image(const print_settings& s, std::FILE* image, const printer_output& printer,
                         const print_progress& progress = {});
