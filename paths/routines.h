// What the image routines share, inside paths/: the job they run in, the
// row stage they hand rows to, and the routines themselves.
//
// Each routine takes the job, whose image stream is positioned just after
// the header (offset 128), and the header, which has passed the entry's
// checks: width, height and bytes_per_line at least 1, and the width inside
// one line. It decodes the runs (single bytes only when the header's
// encoding is 0) through the job's reader and sends one row of dots per
// image row through the row stage, then returns after the last row. Bytes of
// the last run that reach past the last row are decoded and never sent.
//
//   print_mono          1 plane, 1 bit: decoded bytes go out as the dots;
//                       bits beyond the width are sent as 0.
//   print_color_16      4 planes (of any bits but 8): index = 8·plane0 +
//                       4·plane1 + 2·plane2 + 1·plane3, printed through the
//                       dither patterns.
//   print_color_256     8 bits, 1 plane: each palette index is mapped to the
//                       nearest of palette entries 0–15, then dithered.
//   print_tone_planes,  tone printing (paths/tone.h) of one-bit planes,
//   print_tone_packed,  packed pixels, 256 colours, and direct colour: each
//   print_tone_palette, pixel's colour as the file defines it, as a grey,
//   print_tone_direct   through the ordered dither.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "paths/kernels.h"
#include "paths/print.h"
#include "paths/patterns.h"
#include "pcl/sink.h"
#include "pcx/pcx.h"

class layout_stage;

struct print_job {
    const print_settings& settings;
    std::FILE* pcx_fp;   // the image
    kernel_set kernels;  // the job's one choice of kernels
    pcx_reader in;
    row_sink out;
    // Where the image lies in the file (a DCX page); end -1: at the file's end.
    long image_start = 0, image_end = -1;
    layout_stage* layout = nullptr;  // the page layout's row stage, when the job has one

    // The image data's length, for the reader: -1 to the file's end.
    long data_limit() const { return image_end < 0 ? -1 : std::max(0L, image_end - image_start - pcx_header_size); }

    bool avx2() const { return kernels == kernel_set::avx2; }
    // The mask every decoded byte (or, in tone, every dot) is XORed with.
    unsigned flip() const { return settings.invert ? 0xFFu : 0x00u; }
};

// The row stage: a routine says once how its rows look (n bytes, of which
// the first `dots` bits print, `room` bytes it writes from a row's start),
// takes the room for each row from stage_row and hands the row back to
// stage_put. Without a layout rows go to the sink as they are; with one,
// through the layout's stage (paths/layout.h), which scales and places them.
void stage_begin(print_job& j, int n, int dots, int room = 0);
std::uint8_t* stage_row(print_job& j);
void stage_put(print_job& j, std::uint8_t* row);

void print_mono(print_job& j, const pcx_header& h);
void print_color_16(print_job& j, const pcx_header& h);
void print_color_256(print_job& j, const pcx_header& h);
void print_tone_planes(print_job& j, const pcx_header& h);
void print_tone_packed(print_job& j, const pcx_header& h);
void print_tone_palette(print_job& j, const pcx_header& h);
void print_tone_direct(print_job& j, const pcx_header& h);
// Tone printing of every layout as rows of greys, for the layout's stage.
void print_tone_greys(print_job& j, const pcx_header& h);

// The row loops of the two colour routines, for whatever tables fill them.
// print_plane_rows: up to four one-bit plane lines a row, each decoded byte
// XOR flip, the rows from the plane kernel; `oom` is the message when its
// row buffer cannot be had. print_index_rows: one byte a pixel, each looked
// up in the tables. Both read the image from the stream's current position.
void print_plane_rows(print_job& j, const pcx_header& h, const plane_patterns& pat, unsigned flip, const char* oom);
void print_index_rows(print_job& j, const pcx_header& h, const index_patterns& patterns);

// The 256-colour palette at the end of the image, and the stream back at
// the image data. Without tone printing a file that holds no palette fails;
// with it, such a file reads as having no marker (pcx_palette_colors).
void read_job_palette(print_job& j, pcx_palette_tail& tail, bool tone);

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
