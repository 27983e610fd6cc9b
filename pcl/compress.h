// Compressed raster rows: PCL compression modes 2 (TIFF PackBits) and 3
// (delta row), and the choice among modes 0, 2 and 3 row by row.
//
// A row coder turns the complete rows of one raster, all n bytes wide, into
// transfer commands and their data, and adds the commands around them:
//
//   ESC*b{k}Y   k blank rows skipped; the printer clears its seed row
//   ESC*b{m}M   compression mode m for the rows that follow, sent before
//               the first row that needs it (the printer starts in mode 0)
//   ESC*b{k}W   one row: k data bytes in the current mode
//
// A printer's seed row is the row it decoded last, in whatever mode (blank
// at the start of the raster and after a skip); a delta row edits it. In
// every mode a row drops its trailing zero bytes, which the printer fills in
// as blank.
//
//   mode 2   count byte c 0–127: c + 1 literal bytes follow;
//            c 129–255: the next byte stands 257 − c times (2–128)
//   mode 3   command byte: top three bits hold the count − 1 of bytes that
//            replace seed row bytes (1–8), the low five bits an offset
//            0–30 from the end of the previous replacement; 31 adds the
//            byte that follows, and each 255 among those adds the next too
//
// Before the end-raster command the coder sends the rows still skipped and
// sets mode 0 again, which every job that sends plain rows relies on.
#pragma once

#include <cstdint>
#include <vector>

// -c with no number: the smallest of modes 0, 2 and 3 for each row.
constexpr int pcl_compress_auto = -1;

struct row_coder {
    int compression = 0;                 // 0 (plain rows, as they are), 2, 3 or pcl_compress_auto
    int n = 0;                           // bytes in every row
    int mode = 0;                        // the printer's compression mode
    long blank_rows = 0;                 // blank rows met and not yet skipped
    bool seed_blank = true;              // seed_row is all zero
    long spare = 0;                      // bytes the rows so far saved on plain rows, less a mode reset due
    std::vector<std::uint8_t> room;      // the next row is built here
    std::vector<std::uint8_t> seed_row;  // the row the printer decoded last, as large as room
    std::vector<std::uint8_t> packed;    // scratch: the row in mode 2
    std::vector<std::uint8_t> delta;     // scratch: the row in mode 3
};

// Rows of n bytes, built where whoever fills them may write `room` bytes
// (at least n) from a row's start.
void coder_open(row_coder& c, int compression, int n, int room);

// Where the next row is built.
inline std::uint8_t* coder_room(row_coder& c) { return c.room.data(); }

// Most bytes coder_put appends for rows of n bytes, and coder_end.
constexpr int coder_bound(int n) { return n + (n + 7) / 8 + 32; }
constexpr int coder_end_bound = 24;

// Appends the commands and data of the row in the room to `out` and returns
// the new end; that row becomes seed_row and the room is free again.
std::uint8_t* coder_put(row_coder& c, std::uint8_t* out);

// Appends what must precede the end-raster command.
std::uint8_t* coder_end(row_coder& c, std::uint8_t* out);

// The encoders, for one row: mode 2 of the first k bytes, and mode 3 of
// n bytes against a seed row. Each appends to `out` and returns the end.
std::uint8_t* packbits_row(const std::uint8_t* row, int k, std::uint8_t* out);
std::uint8_t* delta_row(const std::uint8_t* row, const std::uint8_t* seed_row, int n, std::uint8_t* out);
