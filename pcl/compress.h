// Compressed raster rows: PCL compression modes 2 (TIFF PackBits) and 3
// (delta row), and the choice among modes 0, 2 and 3 row by row.
//
// A row coder turns the complete rows of one raster, all n bytes wide, into
// transfer commands and their data, and adds the commands around them:
//
//   ESC*b{k}Y   k blank rows skipped (up to 32767 a command); the printer
//               clears its seed row
//   ESC*b{m}M   compression mode m for the rows that follow, sent before
//               the first row that needs it (the printer starts in mode 0)
//   ESC*b{k}W   one row: k data bytes in the current mode, at most 32767;
//               a row no chosen mode can carry in that many goes in mode 0
//
// A printer's seed row is the row it decoded last, in whatever mode (blank
// at the start of the raster and after a skip); a delta row edits it. Every
// row drops its trailing zero bytes, in mode 0 too, which the printer fills
// in as blank. Compression 0 sends the plain rows instead, whole.
//
//   mode 2   count byte c 0–127: c + 1 literal bytes follow;
//            c 129–255: the next byte stands 257 − c times (2–128)
//   mode 3   command byte: top three bits hold the count − 1 of bytes that
//            replace seed row bytes (1–8), the low five bits an offset
//            0–30 from the end of the previous replacement; 31 adds the
//            byte that follows, and each 255 among those adds the next too
//
// The choice among the modes weighs the mode command each change costs,
// and the one that sets mode 0 again before the end-raster command, which
// every job that sends plain rows relies on: the coder keeps the cheapest
// way of sending the rows so far that ends in each mode, and lets a few
// rows wait until every way agrees on their modes, or the wait is full.
// Since every mode sends the whole row, the cheapest way is never dearer
// than the plain rows.
#pragma once

#include <cstdint>
#include <vector>

// -c with no number: the smallest of modes 0, 2 and 3 for each row.
constexpr int pcl_compress_auto = -1;

// The modes a row may be sent in, as indices 0–2.
constexpr int coder_modes = 3;
constexpr int coder_mode_of[coder_modes] = {0, 2, 3};

// A row waiting for its mode: its data in each mode that may still carry it.
struct coder_wait {
    long skip_before = 0;        // blank rows between it and the row before
    int len[coder_modes] = {};   // data bytes in each mode
    int from[coder_modes] = {};  // the mode index of the row before on the cheapest way to each mode
};

struct row_coder {
    int compression = 0;                 // 0 (plain rows, as they are), 2, 3 or pcl_compress_auto
    int n = 0;                           // bytes in every row
    int bound = 0;                       // coder_bound(n)
    int mode = 0;                        // the printer's compression mode, as far as rows were sent
    long blank_rows = 0;                 // blank rows met since the last row that was not
    bool seed_blank = true;              // seed_row is all zero
    std::vector<std::uint8_t> room;      // the next row is built here
    std::vector<std::uint8_t> seed_row;  // the row the printer decoded last, as large as room
    // Cheapest cost of the rows so far that ends in each mode, with the
    // command setting 0 again counted for modes 2 and 3; coder_none when
    // no way ends there.
    long cost[coder_modes] = {};
    int window = 1;              // rows that may wait
    int first = 0, waiting = 0;  // waits[first] is the oldest of `waiting`, in a ring of `window`
    std::vector<coder_wait> waits;
    std::vector<std::uint8_t> data;  // each wait's data: window × modes × bound bytes
};

constexpr long coder_none = 1L << 50;

// Rows of n bytes, built where whoever fills them may write `room` bytes
// (at least n) from a row's start.
void coder_open(row_coder& c, int compression, int n, int room);

// Where the next row is built.
inline std::uint8_t* coder_room(row_coder& c) { return c.room.data(); }

// Most bytes one row's commands and data take, for rows of n bytes: up to
// three skips of blank rows before it, a mode command, the transfer.
constexpr int coder_bound(int n) { return n + (n + 7) / 8 + 48; }
constexpr int coder_end_bound = 40;
// What the waiting rows may hold, and how many they may be; always one.
constexpr int coder_window_bytes = 24 * 1024;
constexpr int coder_window_limit = 16;

// Most bytes the next coder_put or coder_end appends.
inline int coder_most(const row_coder& c) { return (c.waiting + 1) * c.bound + coder_end_bound; }

// Takes the row in the room, which becomes seed_row (the room is free
// again), and appends to `out` the commands and data of every row whose
// mode is now decided; returns the new end.
std::uint8_t* coder_put(row_coder& c, std::uint8_t* out);

// Appends the rows still waiting and what must precede the end-raster
// command.
std::uint8_t* coder_end(row_coder& c, std::uint8_t* out);

// The encoders, for one row: mode 2 of the first k bytes, and mode 3 of
// n bytes against a seed row. Each appends to `out` and returns the end.
std::uint8_t* packbits_row(const std::uint8_t* row, int k, std::uint8_t* out);
std::uint8_t* delta_row(const std::uint8_t* row, const std::uint8_t* seed_row, int n, std::uint8_t* out);
