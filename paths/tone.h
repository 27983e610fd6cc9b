// Tone printing: each pixel's colour as a grey, and the grey as dots of an
// 8 × 8 ordered dither, so that the page is as dark as the image looks.
//
//   grey   Y = (299 R + 587 G + 114 B) / 1000, truncated; a pixel with alpha
//          is first laid over white paper, each channel rounded
//   level  L = 64 (255 − Y) / 255, rounded: the dots of a flat grey in each
//          8 × 8 cell, 0 (white) to 64 (black), 65 levels
//   dot    at image pixel (x, y) when bayer8[y & 7][x & 7] < L
//
// The matrix is anchored at the image's top-left pixel, wherever the image
// lies on the page. A negative prints exactly the dots the positive leaves.
#pragma once

#include <cstdint>

// The Bayer matrix: each 2 × 2 step of the recursion places the next four
// levels as far apart as it can, so every level's dots are spread evenly.
// clang-format off
inline constexpr std::uint8_t bayer8[8][8] = {
    { 0, 32,  8, 40,  2, 34, 10, 42},
    {48, 16, 56, 24, 50, 18, 58, 26},
    {12, 44,  4, 36, 14, 46,  6, 38},
    {60, 28, 52, 20, 62, 30, 54, 22},
    { 3, 35, 11, 43,  1, 33,  9, 41},
    {51, 19, 59, 27, 49, 17, 57, 25},
    {15, 47,  7, 39, 13, 45,  5, 37},
    {63, 31, 55, 23, 61, 29, 53, 21},
};
// clang-format on

constexpr int tone_levels = 65;

// 299 R + 587 G + 114 B: the grey times 1000, before truncating.
constexpr int tone_luma_sum(int r, int g, int b) { return 299 * r + 587 * g + 114 * b; }
constexpr int tone_luma(int r, int g, int b) { return tone_luma_sum(r, g, b) / 1000; }

// One channel c with alpha a (0 clear … 255 opaque) over white paper.
constexpr int tone_over_white(int c, int a) { return (c * a + 255 * (255 - a) + 127) / 255; }

constexpr int tone_level(int grey) { return (64 * (255 - grey) + 127) / 255; }

// Pattern row `row` of a flat grey: bit 7 is column 0, a 1 bit a dot.
constexpr std::uint8_t tone_pattern(int grey, int row) {
    const int level = tone_level(grey);
    unsigned byte = 0;
    for (int c = 0; c < 8; ++c)
        if (bayer8[row][c] < level) byte |= 0x80u >> c;
    return static_cast<std::uint8_t>(byte);
}

// For direct colour, with no grey table in between: the pixel at a cell
// place whose matrix value is b is a dot exactly when its luma sum is below
// tone_luma_limit(b).
constexpr int tone_luma_limit(int b) {
    int greys = 0;  // the greys whose level is above b: 0 up to some Y
    while (greys < 256 && tone_level(greys) > b) ++greys;
    return 1000 * greys;
}
