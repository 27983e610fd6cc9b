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
    return h.version != pcx_version_no_palette &&
           std::any_of(h.colormap, h.colormap + 3 * n, [](std::uint8_t b) { return b != 0; });
}

}  // namespace

pcx_layout pcx_layout_of(const pcx_header& h) {
    const int bits = h.bits_per_pixel, planes = h.nplanes;
    if (bits == 1 && planes == 1) return pcx_layout::mono;
    if (bits == 1 && planes >= 2 && planes <= 4) return pcx_layout::bit_planes;
    if ((bits == 2 || bits == 4) && planes == 1) return pcx_layout::packed;
    if (bits == 8 && planes == 1) return pcx_layout::palette;
    if (bits == 8 && planes == 3) return pcx_layout::rgb;
    if (bits == 8 && planes == 4) return pcx_layout::rgba;
    return pcx_layout::other;
}

long pcx_line_pixels(const pcx_header& h) {
    if (h.bits_per_pixel == 0) return 0;
    return long{h.bytes_per_line} * 8 / h.bits_per_pixel;
}

int pcx_header_color_count(const pcx_header& h) {
    switch (pcx_layout_of(h)) {
    case pcx_layout::mono: return 2;
    case pcx_layout::bit_planes: return 1 << h.nplanes;
    case pcx_layout::packed: return 1 << h.bits_per_pixel;
    default: return 0;
    }
}

void pcx_header_colors(const pcx_header& h, pcx_rgb* out) {
    const int n = pcx_header_color_count(h);
    if (pcx_layout_of(h) == pcx_layout::mono) {
        // Encoders that leave the colormap blank, or fill both entries with
        // black, mean the usual 0 = black, 1 = white.
        out[0] = colormap_entry(h, 0);
        out[1] = colormap_entry(h, 1);
        if (h.version == pcx_version_no_palette || out[0] == out[1]) out[0] = {0, 0, 0}, out[1] = {255, 255, 255};
        return;
    }
    const bool given = colormap_given(h, n);
    for (int i = 0; i < n; ++i) out[i] = given ? colormap_entry(h, i) : pcx_ega_palette[i];
}

bool pcx_palette_from_tail(const std::uint8_t tail[pcx_palette_size + 1], pcx_rgb out[256]) {
    if (tail[0] != pcx_palette_marker) return false;
    for (int i = 0; i < 256; ++i) out[i] = {tail[1 + 3 * i], tail[2 + 3 * i], tail[3 + 3 * i]};
    return true;
}

bool pcx_read_palette(std::FILE* fp, pcx_rgb out[256]) {
    if (std::fseek(fp, 0, SEEK_END) != 0) return false;
    const long size = std::ftell(fp);
    if (size < 0) return false;
    std::uint8_t tail[pcx_palette_size + 1];
    const bool room = size >= pcx_header_size + pcx_palette_size + 1;
    if (room && std::fseek(fp, -(pcx_palette_size + 1), SEEK_END) != 0) return false;
    if (room && std::fread(tail, 1, sizeof tail, fp) == sizeof tail && pcx_palette_from_tail(tail, out)) return true;
    for (int i = 0; i < 256; ++i)
        out[i] = {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i)};
    return true;
}
