#include "paths/patterns.h"

#include <bit>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "paths/dither_planes.h"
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

void fill_index_patterns(index_patterns& t, const std::uint8_t (*patterns)[8], const std::uint16_t* map, int flip) {
    for (int phase = 0; phase < 8; ++phase)
        for (int v = 0; v < 256; ++v) set_index_dots(t, phase, v, patterns[map[v ^ flip]][phase]);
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

void dither_planes_plain(std::uint8_t* out, const std::uint8_t* planes, int bpl, int count,
                         const std::uint64_t pat[16]) {
    dither_planes_from(out, planes, bpl, 0, (count + 7) / 8, pat);
}

bool avx2_kernels_run() {
#ifdef DOTJOB_AVX2
    // The decoder's AVX2 build takes BMI2's bit instructions too.
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2");
#else
    return false;
#endif
}

bool plain_kernels_forced() {
    const char* plain = std::getenv("DOTJOB_PLAIN");
    return plain && *plain && std::strcmp(plain, "0") != 0;
}

bool avx2_kernels_chosen() { return !plain_kernels_forced() && avx2_kernels_run(); }

dither_planes_kernel pick_dither_planes() {
#ifdef DOTJOB_AVX2
    if (avx2_kernels_chosen()) return dither_planes_avx2;
#endif
    return dither_planes_plain;
}

void dither_planes(std::uint8_t* out, const std::uint8_t* planes, int bpl, int count, const std::uint64_t pat[16]) {
    pick_dither_planes()(out, planes, bpl, count, pat);
}
