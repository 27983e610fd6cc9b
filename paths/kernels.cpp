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

// The luma sums of 32 pixels, less `minus` × 1000 (in 16-bit lanes laid
// out as the pixels' unpacking to 16 bits lays them), in four vectors of eight, whose
// lanes hold pixels 0–3 and 16–19, 4–7 and 20–23, 8–11 and 24–27, 12–15
// and 28–31: packing them back in that order restores the pixels' order.
DOTJOB_AVX2 void luma_sums32(__m256i r, __m256i g, __m256i b, __m256i minus, __m256i s[4]) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i r0 = _mm256_unpacklo_epi8(r, zero), r1 = _mm256_unpackhi_epi8(r, zero);
    const __m256i g0 = _mm256_unpacklo_epi8(g, zero), g1 = _mm256_unpackhi_epi8(g, zero);
    const __m256i b0 = _mm256_unpacklo_epi8(b, zero), b1 = _mm256_unpackhi_epi8(b, zero);
    s[0] = luma_sums(_mm256_unpacklo_epi16(r0, g0), _mm256_unpacklo_epi16(b0, minus));
    s[1] = luma_sums(_mm256_unpackhi_epi16(r0, g0), _mm256_unpackhi_epi16(b0, minus));
    s[2] = luma_sums(_mm256_unpacklo_epi16(r1, g1), _mm256_unpacklo_epi16(b1, minus));
    s[3] = luma_sums(_mm256_unpackhi_epi16(r1, g1), _mm256_unpackhi_epi16(b1, minus));
}

DOTJOB_AVX2 int luma_dots_avx2(std::uint8_t* out, const std::uint8_t* red, const std::uint8_t* green,
                               const std::uint8_t* blue, int n, const int lim[8], unsigned flip) {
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
            __m256i s[4];
            luma_sums32(r, g, b, limit, s);
            const __m256i signs = _mm256_packs_epi16(_mm256_packs_epi32(s[0], s[1]), _mm256_packs_epi32(s[2], s[3]));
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
        __m256i s[4];
        luma_sums32(load32(red + x), load32(green + x), load32(blue + x), zero, s);
        const __m256i lo = _mm256_packs_epi32(sum_grey(s[0], by125), sum_grey(s[1], by125));
        const __m256i hi = _mm256_packs_epi32(sum_grey(s[2], by125), sum_grey(s[3], by125));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), _mm256_packus_epi16(lo, hi));
    }
    return x;
}

// Bit k of a byte as bit 7 − k: a mask of comparisons, first dot lowest, as
// the leftmost dot.
struct reversed_bytes {
    std::uint8_t of[256];
};
constexpr reversed_bytes make_reversed_bytes() {
    reversed_bytes t{};
    for (unsigned b = 0; b < 256; ++b)
        for (unsigned k = 0; k < 8; ++k)
            if (b & (1u << k)) t.of[b] = static_cast<std::uint8_t>(t.of[b] | (0x80u >> k));
    return t;
}
constexpr reversed_bytes reversed = make_reversed_bytes();

// Sixteen dots a step: the sums in two vectors of eight, whose lanes hold
// dots 0–3 and 8–11, and 4–7 and 12–15, as an unpacking of sixteen greys
// leaves them; the limits laid out alike.
DOTJOB_AVX2 void sixteen_dots(std::uint8_t* out, __m256i lo, __m256i hi, __m256i lim_lo, __m256i lim_hi, __m256i half,
                              unsigned flip) {
    const auto a = static_cast<unsigned>(
        _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpgt_epi32(lim_lo, _mm256_add_epi32(lo, half)))));
    const auto b = static_cast<unsigned>(
        _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpgt_epi32(lim_hi, _mm256_add_epi32(hi, half)))));
    out[0] = static_cast<std::uint8_t>(reversed.of[(a & 0x0F) | (b & 0x0F) << 4] ^ flip);
    out[1] = static_cast<std::uint8_t>(reversed.of[(a >> 4) | (b & 0xF0)] ^ flip);
}

DOTJOB_AVX2 std::size_t blend_to_dots_avx2(std::uint8_t* out, const std::uint16_t* a, const std::uint16_t* b,
                                           std::uint32_t wa, std::uint32_t wb, std::size_t n,
                                           const std::uint32_t limit[8], std::uint32_t half, unsigned flip) {
    // Each dot's two greys side by side in 16 bits, times its two weights by
    // one multiply-add: greys × 128 and weights of 12 bits fit it.
    const __m256i w = _mm256_set1_epi32(static_cast<int>(wb << 16 | wa));
    const __m256i lim = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(limit));
    const __m256i lim_lo = _mm256_permute2x128_si256(lim, lim, 0x00),
                  lim_hi = _mm256_permute2x128_si256(lim, lim, 0x11);
    const __m256i h = _mm256_set1_epi32(static_cast<int>(half));
    std::size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + i));
        const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + i));
        sixteen_dots(out + i / 8, _mm256_madd_epi16(_mm256_unpacklo_epi16(x, y), w),
                     _mm256_madd_epi16(_mm256_unpackhi_epi16(x, y), w), lim_lo, lim_hi, h, flip);
    }
    return i;
}

DOTJOB_AVX2 std::size_t sums_to_dots_avx2(std::uint8_t* out, const std::uint32_t* sum, std::size_t n,
                                          const std::uint32_t limit[8], std::uint32_t half, unsigned flip) {
    const __m256i lim = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(limit));
    const __m256i h = _mm256_set1_epi32(static_cast<int>(half));
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256i s8 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(sum + i));
        const auto m = static_cast<unsigned>(
            _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpgt_epi32(lim, _mm256_add_epi32(s8, h)))));
        out[i / 8] = static_cast<std::uint8_t>(reversed.of[m] ^ flip);
    }
    return i;
}

DOTJOB_AVX2 std::size_t add_weighted_avx2(std::uint32_t* sum, const std::uint16_t* a, std::uint32_t w, std::size_t n,
                                          bool fresh) {
    const __m256i wv = _mm256_set1_epi32(static_cast<int>(w));
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256i x = _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i)));
        __m256i v = _mm256_mullo_epi32(x, wv);
        if (!fresh) v = _mm256_add_epi32(v, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(sum + i)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(sum + i), v);
    }
    return i;
}

// Eight dots a step: one gather brings each dot's four bytes, and one
// multiply-add of them, widened, by their weights gives two sums a dot.
DOTJOB_AVX2 std::size_t scale_four_avx2(std::uint16_t* out, const std::uint8_t* g, const std::int32_t* first,
                                        const std::uint16_t* w, std::size_t n) {
    const __m256i round = _mm256_set1_epi32(16);
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256i at = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(first + i));
        const __m256i four = _mm256_i32gather_epi32(reinterpret_cast<const int*>(g), at, 1);
        const __m256i lo = _mm256_cvtepu8_epi16(_mm256_castsi256_si128(four));       // dots 0–3
        const __m256i hi = _mm256_cvtepu8_epi16(_mm256_extracti128_si256(four, 1));  // dots 4–7
        const __m256i w_lo = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w + 4 * i));
        const __m256i w_hi = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w + 4 * i + 16));
        // Lanes of dots 0, 1, 4, 5 and 2, 3, 6, 7, put in order.
        const __m256i sums = _mm256_hadd_epi32(_mm256_madd_epi16(lo, w_lo), _mm256_madd_epi16(hi, w_hi));
        const __m256i v = _mm256_srli_epi32(_mm256_add_epi32(_mm256_permute4x64_epi64(sums, 0xD8), round), 5);
        const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi32(v, v), 0x08);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm256_castsi256_si128(packed));
    }
    return i;
}
#endif

// The scalar loop of both: dots from i on, i a multiple of 8.
template <class Sum>
void dots_from(std::size_t i, std::uint8_t* out, std::size_t n, const std::uint32_t limit[8], std::uint32_t half,
               unsigned flip, Sum sum) {
    for (; i < n; i += 8) {
        unsigned byte = 0;
        for (std::size_t k = 0; k < 8 && i + k < n; ++k)
            byte |= static_cast<unsigned>(sum(i + k) + half < limit[k]) << (7 - k);
        out[i / 8] = static_cast<std::uint8_t>(byte ^ flip);
    }
}

}  // namespace

void sums_to_dots(kernel_set k, std::uint8_t* out, const std::uint32_t* sum, std::size_t n,
                  const std::uint32_t limit[8], std::uint32_t half, unsigned flip) {
    std::size_t i = 0;
#ifdef DOTJOB_VECTOR
    if (k == kernel_set::avx2) i = sums_to_dots_avx2(out, sum, n, limit, half, flip);
#endif
    (void)k;
    dots_from(i, out, n, limit, half, flip, [sum](std::size_t x) { return sum[x]; });
}

void blend_to_dots(kernel_set k, std::uint8_t* out, const std::uint16_t* a, const std::uint16_t* b, std::uint32_t wa,
                   std::uint32_t wb, std::size_t n, const std::uint32_t limit[8], std::uint32_t half, unsigned flip) {
    std::size_t i = 0;
#ifdef DOTJOB_VECTOR
    if (k == kernel_set::avx2) i = blend_to_dots_avx2(out, a, b, wa, wb, n, limit, half, flip);
#endif
    (void)k;
    dots_from(i, out, n, limit, half, flip, [=](std::size_t x) { return a[x] * wa + b[x] * wb; });
}

void add_weighted(kernel_set k, std::uint32_t* sum, const std::uint16_t* a, std::uint32_t w, std::size_t n,
                  bool fresh) {
    std::size_t i = 0;
#ifdef DOTJOB_VECTOR
    if (k == kernel_set::avx2) i = add_weighted_avx2(sum, a, w, n, fresh);
#endif
    (void)k;
    for (; i < n; ++i) sum[i] = (fresh ? 0 : sum[i]) + a[i] * w;
}

std::size_t scale_four(kernel_set k, std::uint16_t* out, const std::uint8_t* g, const std::int32_t* first,
                       const std::uint16_t* w, std::size_t n) {
#ifdef DOTJOB_VECTOR
    if (k == kernel_set::avx2) return scale_four_avx2(out, g, first, w, n);
#endif
    (void)k, (void)out, (void)g, (void)first, (void)w, (void)n;
    return 0;
}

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
