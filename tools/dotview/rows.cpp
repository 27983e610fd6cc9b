#include "rows.h"

namespace dotview {

bool supported_mode(long long mode) { return mode >= 0 && mode <= 3; }

std::size_t max_transfer(long long mode) {
    // Every compressed form spends at least two bytes on one row byte.
    return mode == 0 ? max_row_bytes : 2 * max_row_bytes + 1;
}

namespace {

bool put(bytes& row, std::size_t at, std::uint8_t v) {
    if (at >= max_row_bytes) return false;
    if (at >= row.size()) row.resize(at + 1, 0);
    row[at] = v;
    return true;
}

bool run_length(const bytes& d, bytes& row) {
    row.clear();
    for (std::size_t i = 0; i + 1 < d.size(); i += 2) {
        for (int n = 0; n <= d[i]; ++n)
            if (!put(row, row.size(), d[i + 1])) return false;
    }
    return true;
}

bool packbits(const bytes& d, bytes& row) {
    row.clear();
    std::size_t i = 0;
    while (i < d.size()) {
        int c = d[i++];
        if (c < 128) {
            for (int n = 0; n <= c && i < d.size(); ++n)
                if (!put(row, row.size(), d[i++])) return false;
        } else if (c > 128) {
            if (i >= d.size()) break;
            std::uint8_t v = d[i++];
            for (int n = 0; n < 257 - c; ++n)
                if (!put(row, row.size(), v)) return false;
        }
    }
    return true;
}

bool delta_row(const bytes& d, bytes& row) {
    std::size_t at = 0;
    std::size_t i = 0;
    while (i < d.size()) {
        int command = d[i++];
        int count = (command >> 5) + 1;
        std::size_t offset = command & 31;
        if (offset == 31) {
            while (i < d.size()) {
                int more = d[i++];
                offset += more;
                if (more != 255) break;
            }
        }
        at += offset;
        for (int n = 0; n < count && i < d.size(); ++n)
            if (!put(row, at++, d[i++])) return false;
    }
    return true;
}

}  // namespace

bool decode_row(long long mode, const bytes& data, bytes& row) {
    switch (mode) {
    case 0: row = data; return row.size() <= max_row_bytes;
    case 1: return run_length(data, row);
    case 2: return packbits(data, row);
    case 3: return delta_row(data, row);
    default: row.clear(); return true;
    }
}

}  // namespace dotview
