// Plain versions of the program's fast paths, written the way the format
// reads, a byte and a pixel at a time: the models the shipped decoder and
// row builders are held against.
//
//   pcx_getc, read_run   one byte, one run from a stream; 0xFF past the end
//   dither_row           one row of colour indices as the raster row it
//                        prints: ESC*b{n}W and (count + 7) / 8 bytes
//   decode_all           the whole decoded data of an image, run by run
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "dither_model.h"

namespace testref {

using bytes = std::vector<std::uint8_t>;

inline int pcx_getc(std::FILE* fp) {
    const int c = std::getc(fp);
    return c == EOF ? 0xFF : c;
}

struct pcx_run {
    int len;  // 0–63
    int val;  // 0–255
};

inline pcx_run read_run(std::FILE* fp) {
    const int c = pcx_getc(fp);
    if ((c & 0xC0) == 0xC0) return {c & 0x3F, pcx_getc(fp)};
    return {1, c};
}

// ESC*b{n}W and the row's (count + 7) / 8 bytes, packed dot by dot.
inline std::string dither_row(const std::vector<int>& row, int phase) {
    const bytes b = testdither::row(row, phase);
    return "\x1b*b" + std::to_string(b.size()) + "W" + std::string(b.begin(), b.end());
}

// The image's decoded data, run by run as the format defines it, until
// `need` bytes are there (bytes of the last run past them are dropped).
inline bytes decode_all(std::FILE* fp, std::size_t need) {
    bytes out;
    while (out.size() < need) {
        const pcx_run r = read_run(fp);
        out.insert(out.end(), static_cast<std::size_t>(r.len), static_cast<std::uint8_t>(r.val));
    }
    out.resize(need);
    return out;
}

}  // namespace testref
