// The colours of a PCX image as image viewers read them, by layout:
//
//   bits  planes  pixel                              colours from
//   1     1       one bit                            header entries 0 and 1; when
//                                                    they are equal, 0 black, 1 white
//   1     2–4     plane bits, plane 0 the lowest     header colormap, 4/8/16 entries
//   2, 4  1       packed, most significant first     header colormap, 4/16 entries
//   8     1       palette index                      the 768 bytes after the 0x0C
//                                                    marker at the end of the file;
//                                                    no marker: index = grey level
//   8     3       red, green, blue plane lines       direct
//   8     4       red, green, blue, alpha lines      direct, alpha over white
//
// A header colormap whose entries in use are all zero, or a version 3 file
// (which says it has no palette), takes the standard 16-colour EGA palette
// instead.
#pragma once

#include <cstdint>
#include <cstdio>

#include "pcx/pcx.h"

struct pcx_rgb {
    std::uint8_t r, g, b;
    bool operator==(const pcx_rgb&) const = default;
};

// Pixels that one plane line of bytes_per_line bytes holds.
long pcx_line_pixels(const pcx_header& h);

// How many colours the header colormap gives a layout that takes its
// colours from there: 2, 4, 8 or 16; 0 for the others.
int pcx_header_color_count(const pcx_header& h);

extern const pcx_rgb pcx_ega_palette[16];

// Fills pcx_header_color_count(h) entries.
void pcx_header_colors(const pcx_header& h, pcx_rgb* out);

// The colours of an 8-bit file from the end of its file: the palette after
// its marker, or grey levels (index = grey) when the file has none.
void pcx_palette_colors(const pcx_palette_tail& tail, pcx_rgb out[256]);
