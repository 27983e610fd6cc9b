/*
 * Unpacks one transferred raster row by compression mode. decode_row() picks a decoder, and the
 * decoders write through put(), which holds a row to its maximum width. The row buffer carries
 * over between calls: most modes replace it, but delta mode edits it, so the caller must pass the
 * same buffer back.
 */
#include "rows.h"

namespace dotview {

bool supported_mode(long long mode) { return mode >= 0 && mode <= 3; }

std::size_t max_transfer(long long mode) {
    // Every compressed form spends at least two bytes on one row byte.
    return mode == 0 ? max_row_bytes : 2 * max_row_bytes + 1;
}

namespace {

// Fills any gap before the position with zeros, so a delta offset may jump past the row's end.
bool put(bytes& row, std::size_t at, std::uint8_t v) {
    if (at >= max_row_bytes) return false;
    if (at >= row.size()) row.resize(at + 1, 0);
    row[at] = v;
    return true;
}

decoded too_wide() { return {decoded::too_wide, 0, 0, 0}; }

decoded run_length(const bytes& d, bytes& row) {
    row.clear();
    std::size_t i = 0;
    // Each pair is a repeat count less one and a byte: 2, 255 gives three bytes of 255. An odd
    // last byte is reported.
    for (; i + 1 < d.size(); i += 2) {
        for (int n = 0; n <= d[i]; ++n)
            if (!put(row, row.size(), d[i + 1])) return too_wide();
    }
    if (i < d.size()) return {decoded::short_run, i, 1, 0};
    return {};
}

decoded packbits(const bytes& d, bytes& row) {
    row.clear();
    std::size_t i = 0;
    while (i < d.size()) {
        const std::size_t at = i;
        int c = d[i++];
        if (c < 128) {
            const std::size_t want = static_cast<std::size_t>(c) + 1;
            for (std::size_t n = 0; n < want && i < d.size(); ++n)
                if (!put(row, row.size(), d[i++])) return too_wide();
            if (i - at - 1 < want) return {decoded::short_run, at, want, d.size() - at - 1};
        } else if (c > 128) {
            if (i >= d.size()) return {decoded::short_run, at, 1, 0};
            std::uint8_t v = d[i++];
            // A control byte of 254 repeats the next byte three times; 128 matches neither branch
            // and is passed over.
            for (int n = 0; n < 257 - c; ++n)
                if (!put(row, row.size(), v)) return too_wide();
        }
    }
    return {};
}

// Empty data leaves the row unchanged, repeating the previous one.
decoded delta_row(const bytes& d, bytes& row) {
    std::size_t at = 0;
    std::size_t i = 0;
    while (i < d.size()) {
        const std::size_t start = i;
        int command = d[i++];
        // The top three bits hold the count less one, the low five the offset from the last byte
        // replaced: 66 skips two bytes, then replaces three.
        const std::size_t count = static_cast<std::size_t>(command >> 5) + 1;
        std::size_t offset = command & 31;
        if (offset == 31) {
            for (;;) {
                // The offset's extension bytes end with one below 255.
                if (i >= d.size()) return {decoded::short_run, start, count, 0};
                int more = d[i++];
                offset += static_cast<std::size_t>(more);
                if (more != 255) break;
            }
        }
        at += offset;
        const std::size_t first = i;
        for (std::size_t n = 0; n < count && i < d.size(); ++n)
            if (!put(row, at++, d[i++])) return too_wide();
        if (i - first < count) return {decoded::short_run, start, count, d.size() - first};
    }
    return {};
}

}  // namespace

decoded decode_row(long long mode, const bytes& data, bytes& row) {
    switch (mode) {
    case 0: row = data; return row.size() <= max_row_bytes ? decoded{} : too_wide();
    case 1: return run_length(data, row);
    case 2: return packbits(data, row);
    case 3: return delta_row(data, row);
    default: row.clear(); return {};
    }
}

}  // namespace dotview
