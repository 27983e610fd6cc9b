// Raster row decompression for PCL's transfer-row command (ESC*b#W).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace dotview {

using bytes = std::vector<std::uint8_t>;

// A row or raster beyond this many dots is refused; it bounds every buffer.
constexpr long long max_dots = 20000;
constexpr std::size_t max_row_bytes = max_dots / 8;

// Mode 0 unencoded, 1 run-length pairs, 2 TIFF PackBits, 3 delta row.
bool supported_mode(long long mode);

// Longest transfer a row in this mode can need: past it the row is
// certainly wider than max_dots (PackBits no-op padding aside).
std::size_t max_transfer(long long mode);

struct decoded {
    enum { ok, too_wide, short_run } status = ok;
    // For short_run: where the item that wants more bytes starts in the
    // transfer, how many bytes it wants after its control byte, and how
    // many the transfer still holds.
    std::size_t at = 0;
    std::size_t want = 0, left = 0;
};

// Decodes one transfer in a supported mode into row. On entry row holds
// the previous row, which delta mode edits; on exit, the new row. A
// transfer whose last item wants more bytes than it holds decodes as far
// as it goes and says so; one that would grow the row past max_row_bytes
// stops there.
decoded decode_row(long long mode, const bytes& data, bytes& row);

}  // namespace dotview
