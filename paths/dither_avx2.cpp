// The 16-colour kernel on 256-bit vectors: the same multiplexer tree as the
// plain kernel, 32 bytes of dots a step. This file alone is compiled for
// AVX2; its kernel is called only where the processor has it.
#include "paths/patterns.h"

#ifdef DOTJOB_AVX2

#include <immintrin.h>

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

#endif
