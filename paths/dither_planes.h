// What the 16-colour kernels share: the multiplexer tree on words of any
// width, and the word-at-a-time loop that also finishes the vector kernel's
// rows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// Each file that includes this gets copies of its own: the vector kernel's
// file is compiled for AVX2, and a copy shared with the plain path's file
// could be the one the linker keeps.
namespace {

// Pixels given as the four bits of their colour indices (b0 the weight-8
// bit, one bit per pixel): each result bit is its pixel's dot, taken from
// the pattern its index selects among the 16 of this pattern row (each
// repeated across the word). W is any type with the bitwise operators.
template <class W>
inline W select_patterns(const W pat[16], W b0, W b1, W b2, W b3) {
    auto sel = [](W s, W a, W b) { return a ^ ((a ^ b) & s); };
    const W m0 = sel(b3, pat[0], pat[1]), m1 = sel(b3, pat[2], pat[3]);
    const W m2 = sel(b3, pat[4], pat[5]), m3 = sel(b3, pat[6], pat[7]);
    const W m4 = sel(b3, pat[8], pat[9]), m5 = sel(b3, pat[10], pat[11]);
    const W m6 = sel(b3, pat[12], pat[13]), m7 = sel(b3, pat[14], pat[15]);
    const W n0 = sel(b2, m0, m1), n1 = sel(b2, m2, m3), n2 = sel(b2, m4, m5), n3 = sel(b2, m6, m7);
    return sel(b0, sel(b1, n0, n1), sel(b1, n2, n3));
}

// Bytes i .. n − 1 of the row, eight at a time, then one at a time.
inline void dither_planes_from(std::uint8_t* out, const std::uint8_t* planes, int bpl, int i, int n,
                               const std::uint64_t pat[16]) {
    const std::uint8_t* line[4];
    for (int k = 0; k < 4; ++k) line[k] = planes + static_cast<std::ptrdiff_t>(k) * bpl;
    auto word = [&](int k, int at) {
        std::uint64_t w;
        std::memcpy(&w, line[k] + at, sizeof w);
        return w;
    };
    auto byte = [&](int k, int at) -> std::uint64_t { return line[k][at]; };
    for (; i + 8 <= n; i += 8) {
        const std::uint64_t w = select_patterns(pat, word(0, i), word(1, i), word(2, i), word(3, i));
        std::memcpy(out + i, &w, sizeof w);
    }
    for (; i < n; ++i)
        out[i] = static_cast<std::uint8_t>(select_patterns(pat, byte(0, i), byte(1, i), byte(2, i), byte(3, i)));
}

}  // namespace
