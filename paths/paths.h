// Image paths: one routine per supported image type. Each takes the image
// stream positioned just after the header (offset 128) and the header,
// decodes the runs and sends one raster row per image row, then returns
// after the last row. Bytes of the last run that reach past the last row are
// decoded and never sent, so nothing but the end-raster command follows.
//
// The header must already have passed the job's checks: width, height and
// bytes_per_line at least 1, and the width inside one line.
//
//   print_mono       1 plane, 1 bit: decoded bytes go out as raster bytes;
//                    bits beyond the width are sent as 0.
//   print_color_16   4 planes: index = 8·plane0 + 4·plane1 + 2·plane2 +
//                    1·plane3, printed through the dither patterns.
//   print_color_256  8 bits, 1 plane: each palette index is mapped to the
//                    nearest of palette entries 0–15, then dithered.
#pragma once

#include <cstdint>
#include <cstdio>

#include "pcx/pcx.h"

// Set from the command line: every decoded byte is complemented before use.
extern int invert;

void print_mono(std::FILE* fp, const pcx_header& h);
void print_color_16(std::FILE* fp, const pcx_header& h);
void print_color_256(std::FILE* fp, const pcx_header& h);

// Fills color_map[256] from palette (256 × RGB): 0–15 map to themselves,
// 16–255 to the nearest of entries 0–15, the lowest index on a tie.
void build_color_map(const std::uint8_t* palette, std::uint16_t* color_map);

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
