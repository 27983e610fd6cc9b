// The row kernels that have vector forms: each one's scalar loop and its
// vector loops sit together in paths/kernels.cpp, behind one function that
// takes the job's choice.
#pragma once

#include <cstddef>
#include <cstdint>

enum class kernel_set { plain, avx2 };

// The kernels for a job: AVX2 (with BMI and BMI2) where the processor runs
// it, or the plain ones, also when the environment sets
// DOTJOB_KERNELS=plain (as on a processor without them; CI runs the tests
// both ways). Asked once per job; nothing else asks the processor or the
// environment.
kernel_set choose_kernels();

// Tone printing of direct colour: the dots of one row from its red, green,
// blue (and, with `alpha`, alpha) lines, `bpl` bytes apart, on pattern row
// `phase`, each byte XOR `flip`; (width + 7) / 8 whole bytes, the pixels past
// the width taken from the bytes after them (the line's slack).
void direct_dots(kernel_set k, std::uint8_t* out, const std::uint8_t* lines, int bpl, int width, int phase,
                 unsigned flip, bool alpha);

// The greys of `width` pixels of direct colour (tone_luma), for the page
// layout's stage.
void direct_greys(kernel_set k, std::uint8_t* out, const std::uint8_t* red, const std::uint8_t* green,
                  const std::uint8_t* blue, int width);

// Page layout's rows of dots from sums of greys (paths/layout.cpp): dot i
// where sum[i] + half < limit[i % 8], the limits those of the row's first
// eight dots; n dots, (n + 7) / 8 bytes, each XOR flip. sums_to_dots takes
// the sums as they are; blend_to_dots makes each as a[i] · wa + b[i] · wb,
// two rows of greys × 128, on the way.
void sums_to_dots(kernel_set k, std::uint8_t* out, const std::uint32_t* sum, std::size_t n,
                  const std::uint32_t limit[8], std::uint32_t half, unsigned flip);
void blend_to_dots(kernel_set k, std::uint8_t* out, const std::uint16_t* a, const std::uint16_t* b, std::uint32_t wa,
                   std::uint32_t wb, std::size_t n, const std::uint32_t limit[8], std::uint32_t half, unsigned flip);

// sum[i] (0 when `fresh`) + a[i] · w, for the average of rows of greys.
void add_weighted(kernel_set k, std::uint32_t* sum, const std::uint16_t* a, std::uint32_t w, std::size_t n, bool fresh);

// A row of greys scaled across by four taps a dot: out[i] = (Σ g[first[i]
// + k] · w[4 i + k] + 16) >> 5, greys × 128 for weights that sum to 4096;
// up to three bytes past a row's last pixel are read. Returns how many it
// made from the start, the rest left to the caller's loop.
std::size_t scale_four(kernel_set k, std::uint16_t* out, const std::uint8_t* g, const std::int32_t* first,
                       const std::uint16_t* w, std::size_t n);
