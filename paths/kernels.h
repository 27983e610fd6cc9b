// The row kernels that have vector forms: each one's scalar loop and its
// vector loops sit together in paths/kernels.cpp, behind one function that
// takes the job's choice.
#pragma once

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
