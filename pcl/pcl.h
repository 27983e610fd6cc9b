// Printer output: the printer stream, the PCL commands, dithered raster rows,
// and the job's one error path.
//
// A job sends, in this order and nothing else (ESC is byte 27; numbers are
// signed decimal):
//
//   ESC*p{x}x{y}Y   cursor to the raster's top-left corner, in 1/300 inch
//   ESC*t{res}R     raster resolution, dots per inch
//   ESC*r1A         start raster at the cursor
//   ESC*b{n}W       one raster row: n data bytes follow; bit 7 of the first
//                   byte is the leftmost dot, a 1 bit prints a dot
//   ...             (one transfer command per row)
//   ESC*rB          end raster
//
// No reset and no page eject: the printer's own settings decide the page.
// Each command is formatted into a small scratch buffer and written whole;
// raster bytes are gathered in a block and go through the stream in order.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "pcl/error.h"
#include "pcl/port.h"

constexpr char pcl_esc = 27;
constexpr int pcl_cmd_size = 24;

extern std::FILE* prt_fp;

void init_prt(std::int16_t x, std::int16_t y, std::int16_t res);
void end_prt();

// Formats one command into buf (pcl_cmd_size bytes) and returns its length.
int format_transfer(char* buf, int n);
void send_cmd(const char* buf, int len);

// Raster bytes gathered in a block and handed to the stream whole: the same
// bytes in the same order as one write per byte, for a fraction of the
// calls. A routine fills the block from `p` on, reserving room first, and
// sends it before it returns.
constexpr int raster_block_size = 1 << 16;

struct raster_block {
    std::uint8_t* p;
    std::uint8_t buf[raster_block_size];
};

inline void raster_open(raster_block& b) { b.p = b.buf; }

inline void raster_send(raster_block& b) {
    std::fwrite(b.buf, 1, static_cast<std::size_t>(b.p - b.buf), prt_fp);
    b.p = b.buf;
}

// Room for n more bytes (n at most raster_block_size).
inline void raster_reserve(raster_block& b, int n) {
    if (b.buf + sizeof b.buf - b.p < n) raster_send(b);
}

// 8 × 8 dot patterns of the 16 colour indices, one byte per pattern row,
// bit 7 = pattern column 0.
extern const std::uint8_t dither_table[16][8];

// Sends `count` pixels of `row` (colour indices 0–15) as one raster row of
// (count + 7) / 8 bytes, using pattern row `phase` (0–7).
void dither_row(const std::uint16_t* row, int count, int phase);

// The data bytes of the raster row dither_row sends, for the colour indices
// that four one-bit plane lines make, appended to `out` (which must have room
// for them) by an image routine that puts the transfer command before them
// itself. Plane 0 gives weight 8, plane 3 weight 1; pixel i is bit
// 7 − (i AND 7) of byte i / 8 of each line. `planes` holds the lines one
// after another, `bpl` bytes each; count is at most bpl × 8.
void dither_planes(raster_block& out, const std::uint8_t* planes, int bpl, int count, int phase);
