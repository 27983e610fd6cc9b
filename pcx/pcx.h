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
// Width is xmax − xmin + 1, height ymax − ymin + 1.
//
// Image data starts at offset 128. Decoded, it is one stream of bytes: each
// row, top first, is nplanes plane lines of bytes_per_line bytes, plane 0
// first. In a one-bit plane the most significant bit is the leftmost pixel;
// in an 8-bit image each byte is one pixel's palette index.
//
// Runs: a byte c with both top bits set (c & 0xC0 == 0xC0) is a run of
// c & 0x3F copies (0–63) of the byte after it; any other byte is itself, once.
// Runs ignore line and row ends. A run of length 0 still consumes its value.
// A file whose encoding byte is 0 holds no runs: every byte stands for itself.
//
// Every byte read past the end of the file counts as 0xFF, so a file that
// stops early decodes as runs of 63 × 0xFF and every image still comes to
// its last row.
//
// 256-colour palette: the last 768 bytes of the file, 256 × (red, green,
// blue), entry 0 first, after a 0x0C marker byte.
//
// DCX, the multi-page container: the number 987654321, then the offsets of
// up to 1023 pages, each a PCX file from there to the next page (or the end
// of the file); all 32-bit little-endian, the list ending at a 0.
//
// The colours of every layout as image viewers read them: pcx/colors.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>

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

// The first three bytes of every PCX file that was ever written: the maker's
// mark 0x0A, a version 0, 2, 3, 4 or 5 and an encoding 0 or 1.
bool pcx_magic(const std::uint8_t lead[3]);

constexpr int dcx_max_pages = 1023;

// Whether the file that begins with these four bytes is a DCX file.
bool is_dcx(const std::uint8_t lead[4]);

// The pages of the DCX file `fp`, read from its start: where each begins,
// and where it ends (the next page's start, or the file's end), in the
// table's order. The list ends at a 0 or after dcx_max_pages; a table the
// file does not hold whole ends where the file does. False when the file
// cannot be read or sought.
struct dcx_page {
    long start, end;
};
bool read_dcx_pages(std::FILE* fp, dcx_page pages[dcx_max_pages], int& count);

// The last 769 bytes of a file: the marker byte and the 768 of the palette.
struct pcx_palette_tail {
    std::uint8_t marker;
    std::uint8_t rgb[pcx_palette_size];
};

// How reading the palette went: done; the file is shorter than a palette;
// it cannot seek; a read failed. `err` holds the system's reason (or 0).
enum class pcx_palette_read { ok, no_room, cannot_seek, cannot_read };

// Reads the palette that ends at `end` (an offset, or -1 for the end of the
// file) of the image that starts at `start`. The marker is read only where
// it lies after the header; otherwise it reads as 0. The stream is left
// anywhere.
pcx_palette_read read_pcx_palette(std::FILE* fp, long start, long end, pcx_palette_tail& tail, int& err);

// The job's reader: the image data taken from a block of the stream read
// ahead at a time, so that the decoding loop keeps its place in a register
// instead of calling into the stream for every byte. The stream is left up
// to one block past the last byte used.
constexpr int pcx_block_size = 1 << 16;

struct pcx_reader {
    std::FILE* fp = nullptr;
    const std::uint8_t* p = nullptr;
    const std::uint8_t* end = nullptr;
    bool runs = true;  // false: every byte is a single, whatever its top bits
    long left = -1;    // bytes the image may still read; -1: to the end of the file
    std::unique_ptr<std::uint8_t[]> buf;
};

// Starts reading `fp` at its current position, at most `limit` bytes (-1:
// to the end of the file); what lies past them reads as past the end. The
// block is taken from the heap once per reader.
void pcx_reader_open(pcx_reader& r, std::FILE* fp, bool runs, long limit = -1);

// Fills the block from the stream once every byte of it has been taken;
// what the file no longer holds reads as 0xFF, which is the end-of-file rule.
void pcx_refill(pcx_reader& r);

// What a line buffer holds past its last byte: a run is stored whole, up to
// this many bytes, and what lies past the line is taken again by the next.
constexpr int pcx_line_slack = 64;
static_assert(pcx_line_slack > pcx_max_run);

// Decodes lines of `len` bytes, each byte XOR `flip`, into buffers handed
// out by `step`: the first line goes into `first`, and after each complete
// line step(ctx, line) returns where the next one goes (with pcx_line_slack
// bytes of room past its end), or nullptr to stop. Bytes of the last run
// beyond the last line are never handed out. `avx2`: the job runs the
// vector kernels (paths/kernels.h), so a file with runs is decoded by the
// decoder's build for AVX2 and BMI2, which gives the same lines.
using pcx_line_step = std::uint8_t* (*)(void* ctx, std::uint8_t* line);
void pcx_decode_bytes(pcx_reader& r, int len, unsigned flip, bool avx2, std::uint8_t* first, pcx_line_step step,
                      void* ctx);

// The same with any callable `next(line)` in place of step and ctx.
template <class Next>
void pcx_decode_bytes(pcx_reader& r, int len, unsigned flip, bool avx2, std::uint8_t* first, Next next) {
    const pcx_line_step step = [](void* n, std::uint8_t* line) { return (*static_cast<Next*>(n))(line); };
    pcx_decode_bytes(r, len, flip, avx2, first, step, &next);
}
