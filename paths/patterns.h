// The dot patterns of the colour paths, and the tables that put them to use.
//
// A colour index 0–15 prints as an 8 × 8 pattern of dots, anchored at the
// image's top-left corner: image row y uses pattern row y AND 7 (the phase),
// pixel x pattern column x AND 7. Since the pattern repeats every 8 pixels,
// the dots of one index on one pattern row are its pattern byte repeated
// across a 64-bit word, whatever the pixel's place; the routines keep such
// words per phase and pick the bits of their pixels out of them.
#pragma once

#include <cstdint>

// Entry c, byte r: colour index c on pattern row r, bit 7 = column 0.
extern const std::uint8_t dither_table[16][8];

// color_map[256] from palette (256 × RGB): 0–15 map to themselves, 16–255 to
// the nearest of entries 0–15 by squared distance, the lowest index on a tie.
void build_color_map(const std::uint8_t* palette, std::uint16_t* color_map);

constexpr std::uint64_t every_byte = 0x0101010101010101ull;

// For each phase, the dots of the 16 colour indices of four-plane pixels.
struct plane_patterns {
    std::uint64_t of[8][16];
};
void fill_plane_patterns(plane_patterns& t, const std::uint8_t (*patterns)[8]);

// For each phase, the dots of each decoded byte value v: the pattern of
// colour index map[v ^ flip]. `rotated[phase][c][v]` is that pattern byte
// rotated left by c, so that for eight pixels from pattern column c on,
// pixel k's dot is bit 7 − k of its own entry.
struct index_patterns {
    std::uint64_t of[8][256];
    std::uint8_t rotated[8][8][256];
};
void fill_index_patterns(index_patterns& t, const std::uint8_t (*patterns)[8], const std::uint16_t* map, unsigned flip);

// Tone printing fills the same tables from greys (0 black … 255 white):
// each colour's dots are the ordered-dither dots of its grey (paths/tone.h),
// or every other dot for a negative. greys[i] is the grey of PCX colour
// index i. In a plane_patterns table plane 0 weighs 8, where PCX makes it
// the lowest bit, so entry c holds the index c bit-reversed; `count` is the
// number of indices (2, 4, 8 or 16).
void fill_tone_plane_patterns(plane_patterns& t, const std::uint8_t* greys, int count, bool negative);
void fill_tone_index_patterns(index_patterns& t, const std::uint8_t greys[256], bool negative);

// The count dots of one row of four one-bit plane lines (plane 0 weight 8,
// plane 3 weight 1; pixel i is bit 7 − (i AND 7) of byte i / 8 of each line),
// (count + 7) / 8 bytes from `out` on. `planes` holds the lines one after
// another, `bpl` bytes each; count is at most bpl × 8; `pat` is one phase of
// plane_patterns.
void dither_planes(std::uint8_t* out, const std::uint8_t* planes, int bpl, int count, const std::uint64_t pat[16]);
