// The kernels on 256-bit vectors. This file alone is compiled for AVX2; its
// kernels are called only where the processor has it.
//
// The 16-colour kernel: the same multiplexer tree as the plain kernel, 32
// bytes of dots a step.
#include "paths/patterns.h"

#ifdef DOTJOB_AVX2

#include <immintrin.h>

#include <cstring>

#include "paths/dither_planes.h"

namespace {

// The bitwise operators select_patterns needs, on one vector.
struct v256 {
    __m256i v;
};
inline v256 operator&(v256 a, v256 b) { return {_mm256_and_si256(a.v, b.v)}; }
inline v256 operator^(v256 a, v256 b) { return {_mm256_xor_si256(a.v, b.v)}; }

inline v256 load(const std::uint8_t* at) { return {_mm256_loadu_si256(reinterpret_cast<const __m256i*>(at))}; }

}  // namespace

void dither_planes_avx2(std::uint8_t* out, const std::uint8_t* planes, int bpl, int count,
                        const std::uint64_t pat[16]) {
    const int n = (count + 7) / 8;
    v256 p[16];
    for (int c = 0; c < 16; ++c) p[c] = {_mm256_set1_epi64x(static_cast<long long>(pat[c]))};
    const std::uint8_t* line[4];
    for (int k = 0; k < 4; ++k) line[k] = planes + static_cast<std::ptrdiff_t>(k) * bpl;
    int i = 0;
    for (; i + 32 <= n; i += 32) {
        const v256 w = select_patterns(p, load(line[0] + i), load(line[1] + i), load(line[2] + i), load(line[3] + i));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), w.v);
    }
    dither_planes_from(out, planes, bpl, i, n, pat);
}

// Tone printing of direct colour, 32 pixels a step: whole bytes of dots
// from the start of the row while four more fit in `n`; returns how many it
// made. Each pixel's luma sum less its limit comes from two 16-bit
// multiply-adds, (R, G) by (299, 587) and (B, limit / 1000) by (114, −1000),
// and its sign is the dot. The pixels of each eight are taken in reverse, so
// that the signs come out with the leftmost pixel in bit 7.
int luma_dots_avx2(std::uint8_t* out, const std::uint8_t* red, const std::uint8_t* green, const std::uint8_t* blue,
                   int n, const int lim[8], unsigned flip) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i ones = _mm256_set1_epi8(-1);
    const __m256i reverse8 = _mm256_setr_epi8(7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1,
                                              0, 15, 14, 13, 12, 11, 10, 9, 8);
    std::int16_t t[8];
    for (int k = 0; k < 8; ++k) t[k] = static_cast<std::int16_t>(lim[7 - k] / 1000);
    const __m256i limit = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(t)));
    const __m256i rg_weights = _mm256_set1_epi32(587 << 16 | 299);
    const __m256i b_weights =
        _mm256_set1_epi32(static_cast<int>((0xFFFFu & static_cast<unsigned>(-1000)) << 16 | 114u));
    const auto flip4 = static_cast<std::uint32_t>(flip * 0x01010101u);
    auto load = [](const std::uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); };
    auto sums = [&](__m256i rg, __m256i bt) {
        return _mm256_add_epi32(_mm256_madd_epi16(rg, rg_weights), _mm256_madd_epi16(bt, b_weights));
    };
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        const int x = 8 * i;
        __m256i r = load(red + x), g = load(green + x), b = load(blue + x);
        std::uint32_t dots;
        if (_mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_and_si256(_mm256_and_si256(r, g), b), ones)) == -1) {
            dots = 0;  // white paper
        } else {
            r = _mm256_shuffle_epi8(r, reverse8);
            g = _mm256_shuffle_epi8(g, reverse8);
            b = _mm256_shuffle_epi8(b, reverse8);
            const __m256i r0 = _mm256_unpacklo_epi8(r, zero), r1 = _mm256_unpackhi_epi8(r, zero);
            const __m256i g0 = _mm256_unpacklo_epi8(g, zero), g1 = _mm256_unpackhi_epi8(g, zero);
            const __m256i b0 = _mm256_unpacklo_epi8(b, zero), b1 = _mm256_unpackhi_epi8(b, zero);
            const __m256i s0 = sums(_mm256_unpacklo_epi16(r0, g0), _mm256_unpacklo_epi16(b0, limit));
            const __m256i s1 = sums(_mm256_unpackhi_epi16(r0, g0), _mm256_unpackhi_epi16(b0, limit));
            const __m256i s2 = sums(_mm256_unpacklo_epi16(r1, g1), _mm256_unpacklo_epi16(b1, limit));
            const __m256i s3 = sums(_mm256_unpackhi_epi16(r1, g1), _mm256_unpackhi_epi16(b1, limit));
            const __m256i signs = _mm256_packs_epi16(_mm256_packs_epi32(s0, s1), _mm256_packs_epi32(s2, s3));
            dots = static_cast<std::uint32_t>(_mm256_movemask_epi8(signs));
        }
        dots ^= flip4;
        std::memcpy(out + i, &dots, sizeof dots);
    }
    return i;
}

#endif
