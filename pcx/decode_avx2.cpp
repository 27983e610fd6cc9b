// The decoder of byte lines built for AVX2 and BMI2: each run goes out as
// two 32-byte stores, and the bit scans are single instructions. This file
// alone is compiled so; the routines call it only where the processor
// runs it.
#include "pcx/pcx.h"

#if defined(DOTJOB_AVX2)
void pcx_decode_bytes_avx2(pcx_reader& r, int len, int flip, std::uint8_t* first, pcx_line_step step, void* next) {
    pcx_decode_byte_lines(r, len, flip, first, [step, next](std::uint8_t* line) { return step(next, line); });
}

void pcx_scan_window_avx2(const std::uint8_t* p, pcx_window_items& w) { pcx_scan_window(p, w); }
#endif
