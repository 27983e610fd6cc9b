/*
 * Works out which colours a PCX image's pixel values stand for. Layouts with few colours take them
 * from the header, where pcx_header_color_count sets how many entries pcx_header_colors reads and
 * writes. Palettes of 256 colours come from the tail of the file instead.
 */
#include "pcx/colors.h"

#include <algorithm>

const pcx_rgb pcx_ega_palette[16] = {
    {0, 0, 0},     {0, 0, 170},     {0, 170, 0},    {0, 170, 170},   {170, 0, 0},   {170, 0, 170},
    {170, 85, 0},  {170, 170, 170}, {85, 85, 85},   {85, 85, 255},   {85, 255, 85}, {85, 255, 255},
    {255, 85, 85}, {255, 85, 255},  {255, 255, 85}, {255, 255, 255},
};

namespace {

constexpr int pcx_version_no_palette = 3;
constexpr std::uint8_t pcx_palette_marker = 0x0C;

pcx_rgb colormap_entry(const pcx_header& h, int i) {
    const std::uint8_t* p = h.colormap + 3 * i;
    return {p[0], p[1], p[2]};
}

// Only the entries the layout uses count: encoders fill the rest with
// anything.
bool colormap_given(const pcx_header& h, int n) {
    // With n = 4 only the first 12 bytes are looked at, so junk in later entries cannot make a
    // blank colormap seem given.
    return h.version != pcx_version_no_palette &&
           std::any_of(h.colormap, h.colormap + 3 * n, [](std::uint8_t b) { return b != 0; });
}

}  // namespace

long pcx_line_pixels(const pcx_header& h) {
    // The depth comes from the file, and a zero would divide by zero below. Otherwise 81 bytes at
    // 2 bits give 648 / 2 = 324 pixels.
    if (h.bits_per_pixel == 0) return 0;
    return long{h.bytes_per_line} * 8 / h.bits_per_pixel;
}

int pcx_header_color_count(const pcx_header& h) {
    const int bits = h.bits_per_pixel, planes = h.nplanes;
    // Each plane adds one bit to the pixel, so 3 planes give 1 << 3 = 8 colours.
    if (bits == 1 && planes >= 1 && planes <= 4) return 1 << planes;
    if ((bits == 2 || bits == 4) && planes == 1) return 1 << bits;
    return 0;
}

void pcx_header_colors(const pcx_header& h, pcx_rgb* out) {
    const int n = pcx_header_color_count(h);
    if (n == 2) {
        // Encoders that leave the colormap blank, or fill both entries with
        // black, mean the usual 0 = black, 1 = white.
        out[0] = colormap_entry(h, 0);
        out[1] = colormap_entry(h, 1);
        if (h.version == pcx_version_no_palette || out[0] == out[1]) out[0] = {0, 0, 0}, out[1] = {255, 255, 255};
        return;
    }
    const bool given = colormap_given(h, n);
    // A count of 0 leaves `out` untouched.
    for (int i = 0; i < n; ++i) out[i] = given ? colormap_entry(h, i) : pcx_ega_palette[i];
}

void pcx_palette_colors(const pcx_palette_tail& tail, pcx_rgb out[256]) {
    for (int i = 0; i < 256; ++i) {
        const std::uint8_t* p = tail.rgb + 3 * i;
        const auto grey = static_cast<std::uint8_t>(i);
        // Without the marker the 768 bytes are ignored, as they may be image data.
        out[i] = tail.marker == pcx_palette_marker ? pcx_rgb{p[0], p[1], p[2]} : pcx_rgb{grey, grey, grey};
    }
}
