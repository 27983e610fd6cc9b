// The row kernels: for each, the scalar loop first, then its vector forms,
// then the one function that picks among them by the job's choice. The
// vector forms are built for their instruction set by a target attribute,
// so that this file alone holds them, and run only where chosen.
#include "paths/kernels.h"

#include <cstdlib>
#include <cstring>

#if defined(DOTJOB_VECTOR)
#include <immintrin.h>
#endif

#include "paths/patterns.h"
#include "paths/tone.h"

kernel_set choose_kernels() {
    const char* forced = std::getenv("DOTJOB_KERNELS");
    if (forced && std::strcmp(forced, "plain") == 0) return kernel_set::plain;
#ifdef DOTJOB_VECTOR
    // The decoder's build for AVX2 takes BMI's bit instructions too.
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2"))
        return kernel_set::avx2;
#endif
    return kernel_set::plain;
}

// ---- direct colour, tone printing ----

namespace {

// The matrix as luma limits (paths/tone.h): the pixel at a cell place is a
// dot exactly when its luma sum is below the place's limit.
struct luma_limits {
    int of[8][8];
};
constexpr luma_limits make_luma_limits() {
    luma_limits t{};
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c) t.of[r][c] = tone_luma_limit(bayer8[r][c]);
    return t;
}
constexpr luma_limits limits = make_luma_limits();

// A flat grey's dots, by phase and grey: what every pixel of eight that
// share one colour comes to.
struct flat_dots {
    std::uint8_t of[8][256];
};
constexpr flat_dots make_flat_dots() {
    flat_dots t{};
    for (int r = 0; r < 8; ++r)
        for (int g = 0; g < 256; ++g) t.of[r][g] = tone_pattern(g, r);
    return t;
}
constexpr flat_dots flat = make_flat_dots();

std::uint64_t eight_bytes(const std::uint8_t* p) {
    std::uint64_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
}

// All eight bytes alike, in either byte order.
bool all_alike(std::uint64_t w) { return w == (w & 0xFF) * every_byte; }

// The scalar loop, from byte i on: eight pixels of one colour, most of a
// page (its paper), take their byte from the flat table.
template <bool alpha>
void direct_dots_from(int i, std::uint8_t* out, const std::uint8_t* lines, int bpl, int n, int phase, unsigned flip) {
    const std::uint8_t* red = lines;
    const std::uint8_t* green = red + bpl;
    const std::uint8_t* blue = green + bpl;
    const std::uint8_t* clear = blue + bpl;
    const int* lim = limits.of[phase];
    for (; i < n; ++i) {
        const int x0 = 8 * i;
        const std::uint64_t r8 = eight_bytes(red + x0), g8 = eight_bytes(green + x0), b8 = eight_bytes(blue + x0);
        if ((r8 & g8 & b8) == ~std::uint64_t{0}) {
            // White paper, whatever its alpha.
            out[i] = static_cast<std::uint8_t>(flip);
            continue;
        }
        const std::uint64_t a8 = alpha ? eight_bytes(clear + x0) : 0;
        if (all_alike(r8) && all_alike(g8) && all_alike(b8) && (!alpha || all_alike(a8))) {
            int r = red[x0], g = green[x0], b = blue[x0];
            if constexpr (alpha) {
                const int a = clear[x0];
                r = tone_over_white(r, a), g = tone_over_white(g, a), b = tone_over_white(b, a);
            }
            out[i] = static_cast<std::uint8_t>(flat.of[phase][tone_luma(r, g, b)] ^ flip);
            continue;
        }
        unsigned byte = 0;
        for (int k = 0; k < 8; ++k) {
            const int x = x0 + k;
            int r = red[x], g = green[x], b = blue[x];
            if constexpr (alpha) {
                const int a = clear[x];
                r = tone_over_white(r, a), g = tone_over_white(g, a), b = tone_over_white(b, a);
            }
            byte |= static_cast<unsigned>(tone_luma_sum(r, g, b) < lim[k]) << (7 - k);
        }
        out[i] = static_cast<std::uint8_t>(byte ^ flip);
    }
}

#ifdef DOTJOB_VECTOR
// Thirty-two pixels a step: whole bytes of dots from the start of the row
// while four more fit in `n`; returns how many it made. Each pixel's luma
// sum less its limit comes from two 16-bit multiply-adds, (R, G) by
// (299, 587) and (B, limit / 1000) by (114, −1000), and its sign is the dot.
// The pixels of each eight are taken in reverse, so that the signs come out
// with the leftmost pixel in bit 7.
#define DOTJOB_AVX2 __attribute__((target("avx2")))

DOTJOB_AVX2 __m256i load32(const std::uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }

// (R, G) and (B, limit / 1000) pairs of 16 bits into their sums of 32.
DOTJOB_AVX2 __m256i luma_sums(__m256i rg, __m256i bt) {
    const __m256i rg_weights = _mm256_set1_epi32(587 << 16 | 299);
    const __m256i b_weights =
        _mm256_set1_epi32(static_cast<int>((0xFFFFu & static_cast<unsigned>(-1000)) << 16 | 114u));
    return _mm256_add_epi32(_mm256_madd_epi16(rg, rg_weights), _mm256_madd_epi16(bt, b_weights));
}

DOTJOB_AVX2 int luma_dots_avx2(std::uint8_t* out, const std::uint8_t* red, const std::uint8_t* green,
                               const std::uint8_t* blue, int n, const int lim[8], unsigned flip) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i ones = _mm256_set1_epi8(-1);
    const __m256i reverse8 = _mm256_setr_epi8(7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1,
                                              0, 15, 14, 13, 12, 11, 10, 9, 8);
    std::int16_t t[8];
    for (int k = 0; k < 8; ++k) t[k] = static_cast<std::int16_t>(lim[7 - k] / 1000);
    const __m256i limit = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(t)));
    const auto flip4 = static_cast<std::uint32_t>(flip * 0x01010101u);
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        const int x = 8 * i;
        __m256i r = load32(red + x), g = load32(green + x), b = load32(blue + x);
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
            const __m256i s0 = luma_sums(_mm256_unpacklo_epi16(r0, g0), _mm256_unpacklo_epi16(b0, limit));
            const __m256i s1 = luma_sums(_mm256_unpackhi_epi16(r0, g0), _mm256_unpackhi_epi16(b0, limit));
            const __m256i s2 = luma_sums(_mm256_unpacklo_epi16(r1, g1), _mm256_unpacklo_epi16(b1, limit));
            const __m256i s3 = luma_sums(_mm256_unpackhi_epi16(r1, g1), _mm256_unpackhi_epi16(b1, limit));
            const __m256i signs = _mm256_packs_epi16(_mm256_packs_epi32(s0, s1), _mm256_packs_epi32(s2, s3));
            dots = static_cast<std::uint32_t>(_mm256_movemask_epi8(signs));
        }
        dots ^= flip4;
        std::memcpy(out + i, &dots, sizeof dots);
    }
    return i;
}
// A luma sum's grey: over 8 and times 2^22 / 125, exact for every sum in
// 32 bits.
DOTJOB_AVX2 __m256i sum_grey(__m256i sum, __m256i by125) {
    return _mm256_srli_epi32(_mm256_mullo_epi32(_mm256_srli_epi32(sum, 3), by125), 22);
}

// Thirty-two pixels' greys a step: the luma sums as for the dots.
DOTJOB_AVX2 int luma_greys_avx2(std::uint8_t* out, const std::uint8_t* red, const std::uint8_t* green,
                                const std::uint8_t* blue, int width) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i by125 = _mm256_set1_epi32(33555);
    int x = 0;
    for (; x + 32 <= width; x += 32) {
        const __m256i r = load32(red + x), g = load32(green + x), b = load32(blue + x);
        const __m256i r0 = _mm256_unpacklo_epi8(r, zero), r1 = _mm256_unpackhi_epi8(r, zero);
        const __m256i g0 = _mm256_unpacklo_epi8(g, zero), g1 = _mm256_unpackhi_epi8(g, zero);
        const __m256i b0 = _mm256_unpacklo_epi8(b, zero), b1 = _mm256_unpackhi_epi8(b, zero);
        const __m256i s0 = luma_sums(_mm256_unpacklo_epi16(r0, g0), _mm256_unpacklo_epi16(b0, zero));
        const __m256i s1 = luma_sums(_mm256_unpackhi_epi16(r0, g0), _mm256_unpackhi_epi16(b0, zero));
        const __m256i s2 = luma_sums(_mm256_unpacklo_epi16(r1, g1), _mm256_unpacklo_epi16(b1, zero));
        const __m256i s3 = luma_sums(_mm256_unpackhi_epi16(r1, g1), _mm256_unpackhi_epi16(b1, zero));
        const __m256i lo = _mm256_packs_epi32(sum_grey(s0, by125), sum_grey(s1, by125));
        const __m256i hi = _mm256_packs_epi32(sum_grey(s2, by125), sum_grey(s3, by125));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), _mm256_packus_epi16(lo, hi));
    }
    return x;
}
#endif

}  // namespace

void direct_greys(kernel_set k, std::uint8_t* out, const std::uint8_t* red, const std::uint8_t* green,
                  const std::uint8_t* blue, int width) {
    int x = 0;
#ifdef DOTJOB_VECTOR
    if (k == kernel_set::avx2) x = luma_greys_avx2(out, red, green, blue, width);
#endif
    (void)k;
    for (; x < width; ++x) out[x] = static_cast<std::uint8_t>(tone_luma(red[x], green[x], blue[x]));
}

void direct_dots(kernel_set k, std::uint8_t* out, const std::uint8_t* lines, int bpl, int width, int phase,
                 unsigned flip, bool alpha) {
    const int n = (width + 7) / 8;
    if (alpha) return direct_dots_from<true>(0, out, lines, bpl, n, phase, flip);
    int i = 0;
#ifdef DOTJOB_VECTOR
    if (k == kernel_set::avx2) i = luma_dots_avx2(out, lines, lines + bpl, lines + 2 * bpl, n, limits.of[phase], flip);
#endif
    (void)k;
    direct_dots_from<false>(i, out, lines, bpl, n, phase, flip);
}
