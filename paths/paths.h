// Image paths: one routine per supported image type. Each takes the job,
// whose image stream is positioned just after the header (offset 128), and
// the header; it decodes the runs (single bytes only when the header's
// encoding is 0) through the job's reader and sends one raster row per image
// row through the job's row sink, then returns after the last row. Bytes of
// the last run that reach past the last row are decoded and never sent, so
// nothing but the end-raster command follows.
//
// The header must already have passed the job's checks: width, height and
// bytes_per_line at least 1, and the width inside one line.
//
//   print_mono       1 plane, 1 bit: decoded bytes go out as raster bytes;
//                    bits beyond the width are sent as 0.
//   print_color_16   4 planes (of any bits but 8, which is RGBA): index =
//                    8·plane0 + 4·plane1 + 2·plane2 + 1·plane3, printed
//                    through the dither patterns.
//   print_color_256  8 bits, 1 plane: each palette index is mapped to the
//                    nearest of palette entries 0–15, then dithered.
//   print_tone       any layout pcx_layout_of names (pcx/colors.h): each
//                    pixel's colour as the file defines it, as a grey,
//                    through the ordered dither of paths/tone.h. Every row is
//                    (width + 7) / 8 bytes.
#pragma once

#include "paths/job.h"
#include "paths/patterns.h"
#include "pcx/pcx.h"

void print_mono(print_job& j, const pcx_header& h);
void print_color_16(print_job& j, const pcx_header& h);
void print_color_256(print_job& j, const pcx_header& h);
void print_tone(print_job& j, const pcx_header& h);
// The console's type word of a layout print_tone prints ("256 color..."),
// nullptr for any other.
const char* tone_type(const pcx_header& h);

// The row loops of the two colour routines, for whatever tables fill them.
// print_plane_rows: up to four one-bit plane lines a row, each decoded byte
// XOR flip, the rows from dither_planes; `oom` is the message when its row
// buffer cannot be had. print_index_rows: one byte a pixel, each looked up
// in the tables. Both read the image from the stream's current position.
void print_plane_rows(print_job& j, const pcx_header& h, const plane_patterns& pat, int flip, const char* oom);
void print_index_rows(print_job& j, const pcx_header& h, const index_patterns& patterns);

#include <cstdlib>
#include <memory>

// Heap buffers of the routines: a null result is reported by the caller with
// its own message; the buffer is released however the job ends.
struct heap_free {
    void operator()(void* p) const { std::free(p); }
};
template <class T>
using heap_buf = std::unique_ptr<T[], heap_free>;
template <class T>
heap_buf<T> heap_alloc(std::size_t n) {
    return heap_buf<T>(static_cast<T*>(std::malloc(n * sizeof(T))));
}
