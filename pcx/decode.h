// The run decoder, for the files that put it to use: it hands decoded bytes
// to a Line as they come, so a routine builds its rows straight from the
// runs. Everyone else decodes through pcx_decode_bytes (pcx/pcx.h).
//
// A Line takes
//
//   put(pos, v, n)      n copies (0–63) of byte v from position pos on
//   put8(pos, p)        the eight single bytes at p, from position pos on,
//                       all within the line
//   line_full(carry, v) the line is complete; the next one starts with
//                       `carry` bytes of value v (the rest of the last run,
//                       less than pcx_line_slack; v is any value when carry
//                       is 0). Returns false to stop.
//
// Each may store up to pcx_line_slack bytes from pos whatever it puts, as
// the bytes past what it puts are taken again by what follows. A run that
// reaches past a line's end carries on in the next line, as runs ignore
// line ends; bytes of the last run beyond the last line are never handed
// out.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "pcx/pcx.h"

// The next byte from p, the next block read once this one is used up; p
// and end are the caller's copies of the reader's place.
inline unsigned pcx_take_byte(pcx_reader& r, const std::uint8_t*& p, const std::uint8_t*& end) {
    if (p == end) {
        r.p = p;
        pcx_refill(r);
        p = r.p;
        end = r.end;
    }
    return *p++;
}

// Bit 7 of each of the eight bytes at p that is a run's code byte, read
// where a code or a single may stand; 0 when all eight are singles.
inline std::uint64_t pcx_codes_of_eight(const std::uint8_t* p) {
    std::uint64_t w;
    std::memcpy(&w, p, sizeof w);
    return w & (w << 1) & 0x8080808080808080ull;
}

// The single bytes from p on before the first code among `codes` (as
// pcx_codes_of_eight gives them for p), at most eight.
inline int pcx_singles_ahead(std::uint64_t codes) {
    if (!codes) return 8;
    if constexpr (std::endian::native == std::endian::little) return std::countr_zero(codes) >> 3;
    else return std::countl_zero(codes) >> 3;
}

// One loop for both encodings, built twice, so that neither tests which it
// is for every byte: without runs every byte is a single.
template <bool Runs, class Line>
void pcx_decode_as(pcx_reader& r, int len, Line& line) {
    // The place in the block is held in locals, and the loop makes no calls
    // but the line's own, so it stays in registers: stores into the lines
    // could alias the reader. It branches on each code or single, which
    // real pages predict well, and takes eight singles, the bulk of a
    // photograph, in one step.
    const std::uint8_t* p = r.p;
    const std::uint8_t* end = r.end;
    const std::uint8_t* near_end = end - 8;
    int pos = 0;
    unsigned v = 0;  // the value of the last run handed out
    // Near the block's end a code byte's value may lie in the next block.
    auto take_near_end = [&] {
        v = pcx_take_byte(r, p, end);
        int n = 1;
        if (Runs && v >= 0xC0) {
            n = static_cast<int>(v & 0x3F);
            v = pcx_take_byte(r, p, end);
        }
        near_end = end - 8;
        line.put(pos, v, n);
        pos += n;
    };
    // One code or single, its bytes known to be in the block.
    auto take = [&] {
        const unsigned b = p[0];
        if (Runs && b >= 0xC0) {
            v = p[1];
            const int n = static_cast<int>(b & 0x3F);
            line.put(pos, v, n);
            pos += n;
            p += 2;
        } else {
            v = b;
            line.put(pos, v, 1);
            pos += 1;
            p += 1;
        }
    };
    auto take8 = [&] {
        line.put8(pos, p);
        v = p[7];
        pos += 8;
        p += 8;
    };
    for (;;) {
        while (pos < len) {
            if (p > near_end) {
                take_near_end();
                continue;
            }
            // Far from the line's end, where no run of the next few can
            // reach it, four codes or singles (at most eight bytes, which
            // the block holds here) are taken with no test of the line or
            // the block between them; nearer, two.
            if (len - pos > 3 * pcx_max_run) {
                if (!Runs || !pcx_codes_of_eight(p)) {
                    take8();
                } else {
                    for (int i = 0; i < 4; ++i) take();
                }
                continue;
            }
            if (len - pos > pcx_max_run) {
                take();
                take();
                continue;
            }
            if (Runs && p[0] >= 0xC0) {
                take();
                continue;
            }
            const std::uint64_t codes = Runs ? pcx_codes_of_eight(p) : 0;
            if (!codes && len - pos >= 8) {
                take8();
                continue;
            }
            // The singles before the next code byte, or the line's end, at
            // once: a stretch of text is classified once, not byte by byte.
            const int k = std::min(pcx_singles_ahead(codes), len - pos);
            for (int i = 0; i < k; ++i) line.put(pos + i, p[i], 1);
            v = p[k - 1];
            pos += k;
            p += k;
        }
        // The rest of the last run goes on in the next line.
        do {
            pos -= len;
            if (!line.line_full(pos, v)) {
                r.p = p;
                return;
            }
        } while (pos >= len);
    }
}

template <class Line>
void pcx_decode(pcx_reader& r, int len, Line& line) {
    if (r.runs) pcx_decode_as<true>(r, len, line);
    else pcx_decode_as<false>(r, len, line);
}
