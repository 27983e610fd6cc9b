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

// Decodes one transfer in a supported mode into row. On entry row holds
// the previous row, which delta mode edits; on exit, the new row. A
// transfer cut short decodes as far as it goes. Returns false when the row
// would grow past max_row_bytes.
bool decode_row(long long mode, const bytes& data, bytes& row);

}  // namespace dotview
