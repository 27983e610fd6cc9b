// PCX input: the header record, run-length decoding, the end-of-file rule.
//
// Header, 128 bytes at offset 0, 16-bit fields little-endian and signed:
//
//   off size field            off size field
//     0   1  manufacturer      16  48  colormap (16 × RGB)
//     1   1  version           64   1  reserved
//     2   1  encoding          65   1  nplanes
//     3   1  bits_per_pixel    66   2  bytes_per_line
//     4   2  xmin              68   2  palette_info
//     6   2  ymin              70   2  hscreen_size
//     8   2  xmax              72   2  vscreen_size
//    10   2  ymax              74  54  filler
//    12   2  hdpi
//    14   2  vdpi
//
// Width is xmax − xmin + 1, height ymax − ymin + 1. Only bits_per_pixel,
// the four bounds, nplanes and bytes_per_line are used; the rest is kept
// as read and never checked.
//
// Image data starts at offset 128. Decoded, it is one stream of bytes: each
// row, top first, is nplanes plane lines of bytes_per_line bytes, plane 0
// first. In a one-bit plane the most significant bit is the leftmost pixel;
// in an 8-bit image each byte is one pixel's palette index.
//
// Runs: a byte c with both top bits set (c & 0xC0 == 0xC0) is a run of
// c & 0x3F copies (0–63) of the byte after it; any other byte is itself, once.
// Runs ignore line and row ends. A run of length 0 still consumes its value.
//
// Every byte read past the end of the file counts as 0xFF, so a file that
// stops early decodes as runs of 63 × 0xFF and every image still comes to
// its last row.
//
// 256-colour palette: the last 768 bytes of the file, 256 × (red, green,
// blue), entry 0 first. The 0x0C marker byte before it is not checked.
#pragma once

#include <cstdint>
#include <cstdio>

constexpr int pcx_header_size = 128;
constexpr int pcx_palette_size = 768;
constexpr int pcx_max_run = 63;
constexpr int pcx_eof_byte = 0xFF;

struct pcx_header {
    std::uint8_t manufacturer;
    std::uint8_t version;
    std::uint8_t encoding;
    std::uint8_t bits_per_pixel;
    std::int16_t xmin, ymin, xmax, ymax;
    std::int16_t hdpi, vdpi;
    std::uint8_t colormap[48];
    std::uint8_t reserved;
    std::uint8_t nplanes;
    std::int16_t bytes_per_line;
    std::int16_t palette_info;
    std::int16_t hscreen_size, vscreen_size;
    std::uint8_t filler[54];
};

// Width and height in plain int: no 16-bit wrap-around for extreme bounds.
inline int pcx_width(const pcx_header& h) { return int{h.xmax} - int{h.xmin} + 1; }
inline int pcx_height(const pcx_header& h) { return int{h.ymax} - int{h.ymin} + 1; }

pcx_header decode_pcx_header(const std::uint8_t raw[pcx_header_size]);

// Reads one whole 128-byte record; false when the stream holds less.
bool read_pcx_header(std::FILE* fp, pcx_header& h);

struct pcx_run {
    int len;  // 0–63
    int val;  // 0–255
};

inline int pcx_getc(std::FILE* fp) {
    int c = getc_unlocked(fp);
    return c == EOF ? pcx_eof_byte : c;
}

inline pcx_run read_run(std::FILE* fp) {
    int c = pcx_getc(fp);
    if ((c & 0xC0) == 0xC0) return {c & 0x3F, pcx_getc(fp)};
    return {1, c};
}
