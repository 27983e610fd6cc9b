// The one row sink: every byte the printer receives goes through it, into a
// 64 KiB block handed whole to the printer output, in order.
//
// An image routine says once how its rows look (sink_begin: n bytes a row,
// of which only the first `dots` bits print), then for each row asks for
// room (sink_row), fills it, and hands it back (sink_put). The sink owns the
// row's bytes from then on: it clears every bit past the last dot and sends
//
//   ESC*b{n}W  n data bytes
//
// Room for a row is n bytes plus pcx-style slack that a routine may write
// past its end; in the plain mode the row is built in the block itself,
// behind its transfer command, so no byte is copied. With compression
// (pcl/compress.h) the row is built in the coder's room instead, and
// sink_put encodes it from there into the block.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

#include "pcl/compress.h"

constexpr char pcl_esc = 27;
constexpr int pcl_cmd_size = 24;
constexpr int sink_block_size = 1 << 16;
// What a routine may write past the row's last byte.
constexpr int sink_slack = 64;

// Where the printer data goes: `write` hands on n bytes and returns false,
// with errno saying why, when the printer did not take them all; `flush`
// pushes out what the output itself holds (null when it holds nothing).
struct printer_output {
    void* ctx = nullptr;
    bool (*write)(void* ctx, const std::uint8_t* data, std::size_t n) = nullptr;
    bool (*flush)(void* ctx) = nullptr;
};

// A stdio stream as the printer output.
printer_output stdio_output(std::FILE* fp);

struct row_sink {
    printer_output out;
    bool failed = false;  // the output refused bytes: nothing more is sent
    int err = 0;          // why, from the call that failed
    std::unique_ptr<std::uint8_t[]> block;
    std::uint8_t* p = nullptr;  // the block's first free byte
    int n = 0;                  // bytes per row
    int dots = 0;               // dots per row; bits past them go out as 0
    int room = 0;               // bytes a routine may write from a row's start
    char cmd[pcl_cmd_size] = {};
    int cmd_len = 0;  // the transfer command, the same for every row
    row_coder coder;  // compression 0: rows go out plain, as above
};

// Starts the job's output on `out`, with rows in `compression` (0, 2, 3 or
// pcl_compress_auto); the block is taken from the heap once.
void sink_open(row_sink& s, const printer_output& out, int compression = 0);

// Every following row has `n` bytes of which the first `dots` bits print.
// `room` is what the routine writes from a row's start, n + sink_slack when
// not given.
void sink_begin(row_sink& s, int n, int dots, int room = 0);

// Hands the block to the output; after a refusal it is dropped.
void sink_send(row_sink& s);

// Everything the sink and the output hold, out to the printer; false when
// the printer refused any byte of the job.
bool sink_flush(row_sink& s);

inline void sink_reserve(row_sink& s, int len) {
    if (s.block.get() + sink_block_size - s.p < len) sink_send(s);
}

// One command text, written whole.
inline void sink_cmd(row_sink& s, const char* text, int len) {
    sink_reserve(s, len);
    std::memcpy(s.p, text, static_cast<std::size_t>(len));
    s.p += len;
}

// Room for the next row.
inline std::uint8_t* sink_row(row_sink& s) {
    if (s.coder.compression) return coder_room(s.coder);
    sink_reserve(s, s.cmd_len + s.room);
    std::memcpy(s.p, s.cmd, static_cast<std::size_t>(s.cmd_len));
    return s.p + s.cmd_len;
}

// Bytes 0 .. whole-1 hold dots only; byte `whole` holds the last (dots & 7)
// of them when dots is not a multiple of 8; the rest is padding, sent as 0.
inline void sink_clear_past(std::uint8_t* row, int n, int dots) {
    const int whole = dots >> 3;
    if (whole >= n) return;
    row[whole] &= static_cast<std::uint8_t>(0xFF00 >> (dots & 7));
    std::memset(row + whole + 1, 0, static_cast<std::size_t>(n - whole - 1));
}

// The row from sink_row is complete.
inline void sink_put(row_sink& s, std::uint8_t* row) {
    sink_clear_past(row, s.n, s.dots);
    if (s.coder.compression) {
        sink_reserve(s, coder_most(s.coder));
        s.p = coder_put(s.coder, s.p);
        return;
    }
    s.p = row + s.n;
}

// What the rows leave owing before the end-raster command: rows still
// waiting for their mode, skipped rows, and mode 0 again.
inline void sink_finish(row_sink& s) {
    if (!s.coder.compression) return;
    sink_reserve(s, coder_most(s.coder));
    s.p = coder_end(s.coder, s.p);
}
