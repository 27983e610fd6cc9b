#include "paths/patterns.h"

#include <bit>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "paths/tone.h"

// Indices 0–7 run from solid black to white; 8 + k has k's dot count, some
// shifted by a pattern row or two.
// clang-format off
const std::uint8_t dither_table[16][8] = {
    {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
    {0xFF, 0xAA, 0xFF, 0xAA, 0xFF, 0xAA, 0xFF, 0xAA},
    {0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55},
    {0xAA, 0x41, 0xAA, 0x14, 0xAA, 0x41, 0xAA, 0x14},
    {0x88, 0x22, 0x88, 0x22, 0x88, 0x22, 0x88, 0x22},
    {0x80, 0x08, 0x80, 0x08, 0x80, 0x08, 0x80, 0x08},
    {0x80, 0x00, 0x08, 0x00, 0x80, 0x00, 0x08, 0x00},
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
    {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
    {0xFF, 0xAA, 0xFF, 0xAA, 0xFF, 0xAA, 0xFF, 0xAA},
    {0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA},
    {0x14, 0xAA, 0x41, 0xAA, 0x14, 0xAA, 0x41, 0xAA},
    {0x22, 0x88, 0x22, 0x88, 0x22, 0x88, 0x22, 0x88},
    {0x80, 0x08, 0x80, 0x08, 0x80, 0x08, 0x80, 0x08},
    {0x08, 0x00, 0x80, 0x00, 0x08, 0x00, 0x80, 0x00},
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
};
// clang-format on

void build_color_map(const std::uint8_t* palette, std::uint16_t* color_map) {
    auto dist = [palette](int a, int b) {
        const std::uint8_t* p = palette + 3 * a;
        const std::uint8_t* q = palette + 3 * b;
        long dr = p[0] - q[0], dg = p[1] - q[1], db = p[2] - q[2];
        return dr * dr + dg * dg + db * db;
    };
    for (int i = 0; i < 16; ++i) color_map[i] = static_cast<std::uint16_t>(i);
    for (int i = 16; i < 256; ++i) {
        int best = 0;
        long bestd = dist(0, i);
        for (int j = 1; j < 16; ++j) {
            long d = dist(j, i);
            if (d < bestd) {
                best = j;
                bestd = d;
            }
        }
        color_map[i] = static_cast<std::uint16_t>(best);
    }
}

void fill_plane_patterns(plane_patterns& t, const std::uint8_t (*patterns)[8]) {
    for (int phase = 0; phase < 8; ++phase)
        for (int c = 0; c < 16; ++c) t.of[phase][c] = patterns[c][phase] * every_byte;
}

namespace {

void set_index_dots(index_patterns& t, int phase, int v, std::uint8_t dots) {
    t.of[phase][v] = dots * every_byte;
    for (int c = 0; c < 8; ++c) t.rotated[phase][c][v] = std::rotl(dots, c);
}

std::uint8_t tone_byte(int grey, int phase, bool negative) {
    return static_cast<std::uint8_t>(tone_pattern(grey, phase) ^ (negative ? 0xFFu : 0x00u));
}

// Index c of the weights 8, 4, 2, 1 as a PCX index, plane 0 its lowest bit.
constexpr int reversed4(int c) { return (c & 1) << 3 | (c & 2) << 1 | (c & 4) >> 1 | (c & 8) >> 3; }

}  // namespace

void fill_index_patterns(index_patterns& t, const std::uint8_t (*patterns)[8], const std::uint16_t* map,
                         unsigned flip) {
    for (int phase = 0; phase < 8; ++phase)
        for (unsigned v = 0; v < 256; ++v)
            set_index_dots(t, phase, static_cast<int>(v), patterns[map[v ^ flip]][phase]);
}

void fill_tone_plane_patterns(plane_patterns& t, const std::uint8_t* greys, int count, bool negative) {
    // Planes a layout lacks are lines of 0, so the entries of indices past
    // `count` are never chosen.
    for (int phase = 0; phase < 8; ++phase)
        for (int c = 0; c < 16; ++c)
            t.of[phase][c] = tone_byte(greys[reversed4(c) % count], phase, negative) * every_byte;
}

void fill_tone_index_patterns(index_patterns& t, const std::uint8_t greys[256], bool negative) {
    for (int phase = 0; phase < 8; ++phase)
        for (int v = 0; v < 256; ++v) set_index_dots(t, phase, v, tone_byte(greys[v], phase, negative));
}

namespace {

// Pixels given as the four bits of their colour indices (b0 the weight-8
// bit, one bit per pixel, 64 pixels a word): each result bit is its pixel's
// dot, taken from the pattern its index selects among the 16 of this
// pattern row (each repeated across the word).
std::uint64_t select_patterns(const std::uint64_t pat[16], std::uint64_t b0, std::uint64_t b1, std::uint64_t b2,
                              std::uint64_t b3) {
    auto sel = [](std::uint64_t s, std::uint64_t a, std::uint64_t b) { return a ^ ((a ^ b) & s); };
    const std::uint64_t m0 = sel(b3, pat[0], pat[1]), m1 = sel(b3, pat[2], pat[3]);
    const std::uint64_t m2 = sel(b3, pat[4], pat[5]), m3 = sel(b3, pat[6], pat[7]);
    const std::uint64_t m4 = sel(b3, pat[8], pat[9]), m5 = sel(b3, pat[10], pat[11]);
    const std::uint64_t m6 = sel(b3, pat[12], pat[13]), m7 = sel(b3, pat[14], pat[15]);
    const std::uint64_t n0 = sel(b2, m0, m1), n1 = sel(b2, m2, m3), n2 = sel(b2, m4, m5), n3 = sel(b2, m6, m7);
    return sel(b0, sel(b1, n0, n1), sel(b1, n2, n3));
}

}  // namespace

void dither_planes(std::uint8_t* out, const std::uint8_t* planes, int bpl, int count, const std::uint64_t pat[16]) {
    const int n = (count + 7) / 8;
    const std::uint8_t* line[4];
    for (int k = 0; k < 4; ++k) line[k] = planes + static_cast<std::ptrdiff_t>(k) * bpl;
    auto word = [&](int k, int at) {
        std::uint64_t w;
        std::memcpy(&w, line[k] + at, sizeof w);
        return w;
    };
    auto byte = [&](int k, int at) -> std::uint64_t { return line[k][at]; };
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        const std::uint64_t w = select_patterns(pat, word(0, i), word(1, i), word(2, i), word(3, i));
        std::memcpy(out + i, &w, sizeof w);
    }
    for (; i < n; ++i)
        out[i] = static_cast<std::uint8_t>(select_patterns(pat, byte(0, i), byte(1, i), byte(2, i), byte(3, i)));
}
