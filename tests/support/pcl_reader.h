// Splits dotjob's printer data into its parts, so tests can compare rows and
// commands instead of raw byte strings. Strict: anything that is not exactly
// the job's command sequence is reported as malformed.
//
// decode() reads a compressed job the way a printer does, written apart from
// dotjob's coder so that the two cannot share a mistake.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace testpcl {

using bytes = std::vector<std::uint8_t>;

inline std::string esc(const std::string& s) { return "\x1b" + s; }

// The three start commands dotjob sends for an origin and a resolution.
inline std::string start(int x, int y, int res) {
    return esc("*p" + std::to_string(x) + "x" + std::to_string(y) + "Y") + esc("*t" + std::to_string(res) + "R") +
           esc("*r1A");
}
inline const std::string end_raster = "\x1b*rB";

// One raster row as dotjob sends it.
inline std::string row(const bytes& data) {
    return esc("*b" + std::to_string(data.size()) + "W") + std::string(data.begin(), data.end());
}

namespace detail {

// Where the first transfer or end-raster command stands, or npos.
inline std::size_t first_raster_command(const std::string& data) {
    const std::size_t i = data.find("\x1b*b");
    const std::size_t e = data.find(end_raster);
    return i == std::string::npos || (e != std::string::npos && e < i) ? e : i;
}

}  // namespace detail

struct job {
    std::string start;        // everything before the first transfer command
    std::vector<bytes> rows;  // each row's data bytes
    bool ended = false;       // closed by the end-raster command
    bool malformed = false;   // a cut-short row or stray bytes
    std::string after_end;    // bytes after the end-raster command
};

inline job parse(const std::string& data) {
    job j;
    std::size_t i = detail::first_raster_command(data);
    j.start = data.substr(0, i == std::string::npos ? data.size() : i);
    while (i != std::string::npos && i < data.size()) {
        if (data.compare(i, 4, end_raster) == 0) {
            j.ended = true;
            j.after_end = data.substr(i + 4);
            return j;
        }
        if (data.compare(i, 3, "\x1b*b") != 0) break;
        std::size_t w = data.find('W', i + 3);
        if (w == std::string::npos) break;
        std::size_t n = std::stoul(data.substr(i + 3, w - i - 3));
        if (w + 1 + n > data.size()) break;
        j.rows.emplace_back(data.begin() + static_cast<long>(w + 1), data.begin() + static_cast<long>(w + 1 + n));
        i = w + 1 + n;
    }
    if (i != std::string::npos && i < data.size()) j.malformed = true;
    return j;
}

// A row without its trailing zero bytes: what it prints, whatever its length.
inline bytes dots_of(bytes r) {
    while (!r.empty() && r.back() == 0) r.pop_back();
    return r;
}

inline std::vector<bytes> dots_of(const std::vector<bytes>& rows) {
    std::vector<bytes> d;
    for (const auto& r : rows) d.push_back(dots_of(r));
    return d;
}

// A raster in compression modes 0, 2 and 3, with rows skipped by ESC*b#Y.
struct decoded {
    std::string start;           // everything before the first raster command
    std::vector<bytes> rows;     // each row as printed, trailing zero bytes dropped
    std::vector<int> modes_set;  // the values of ESC*b#M, in order
    std::vector<int> row_modes;  // the mode of each transfer command
    int skips = 0;               // ESC*b#Y commands
    int idle_modes = 0;          // modes set again, or left before any row used them
    int end_mode = 0;            // the mode when the raster ended
    bool ended = false;
    std::string after_end;
    std::string problem;  // empty, or the first thing no printer would take
};

namespace detail {

// Mode 2: c 0-127 copies c + 1 bytes, 129-255 repeats the next byte 257 - c
// times, 128 does nothing.
inline bool unpack(const bytes& d, bytes& row) {
    row.clear();
    for (std::size_t i = 0; i < d.size();) {
        const std::size_t c = d[i++];
        if (c < 128) {
            if (i + c + 1 > d.size()) return false;
            row.insert(row.end(), d.begin() + static_cast<long>(i), d.begin() + static_cast<long>(i + c + 1));
            i += c + 1;
        } else if (c > 128) {
            if (i >= d.size()) return false;
            row.insert(row.end(), 257 - c, d[i++]);
        }
    }
    return true;
}

// Mode 3: edits `row`, a seed row, in place.
inline bool undelta(const bytes& d, bytes& row) {
    std::size_t pos = 0;
    for (std::size_t i = 0; i < d.size();) {
        const int cmd = d[i++];
        std::size_t skip = cmd & 31;
        if (skip == 31) {
            int more = 255;
            while (more == 255) {
                if (i >= d.size()) return false;
                more = d[i++];
                skip += static_cast<std::size_t>(more);
            }
        }
        pos += skip;
        const std::size_t count = static_cast<std::size_t>(cmd >> 5) + 1;
        if (i + count > d.size()) return false;
        if (row.size() < pos + count) row.resize(pos + count, 0);
        std::copy(d.begin() + static_cast<long>(i), d.begin() + static_cast<long>(i + count),
                  row.begin() + static_cast<long>(pos));
        i += count;
        pos += count;
    }
    return true;
}

}  // namespace detail

inline decoded decode(const std::string& data) {
    decoded j;
    std::size_t i = detail::first_raster_command(data);
    j.start = data.substr(0, i == std::string::npos ? data.size() : i);
    if (i == std::string::npos) {
        j.problem = "no end-raster command";
        return j;
    }
    int mode = 0;
    bool mode_used = true;
    bytes seed_row;
    auto fail = [&](const std::string& why) {
        j.problem = why + " at offset " + std::to_string(i);
        return j;
    };
    while (i < data.size()) {
        if (data.compare(i, 4, end_raster) == 0) {
            j.ended = true;
            j.end_mode = mode;
            j.after_end = data.substr(i + 4);
            return j;
        }
        if (data.compare(i, 3, "\x1b*b") != 0) return fail("not a raster command");
        std::size_t v = i + 3;
        while (v < data.size() && data[v] >= '0' && data[v] <= '9') ++v;
        if (v == i + 3 || v >= data.size()) return fail("a command without a value");
        const long value = std::stol(data.substr(i + 3, v - i - 3));
        const char letter = data[v];
        if (letter == 'M') {
            if (value != 0 && value != 2 && value != 3) return fail("mode " + std::to_string(value));
            if (!mode_used || value == mode) ++j.idle_modes;
            mode = static_cast<int>(value);
            mode_used = false;
            j.modes_set.push_back(mode);
            i = v + 1;
        } else if (letter == 'Y') {
            j.rows.insert(j.rows.end(), static_cast<std::size_t>(value), bytes{});
            seed_row.clear();
            ++j.skips;
            i = v + 1;
        } else if (letter == 'W') {
            if (v + 1 + static_cast<std::size_t>(value) > data.size()) return fail("a row cut short");
            const std::size_t end = v + 1 + static_cast<std::size_t>(value);
            const bytes d(data.begin() + static_cast<long>(v + 1), data.begin() + static_cast<long>(end));
            bool ok = true;
            if (mode == 0) seed_row = d;
            else if (mode == 2) ok = detail::unpack(d, seed_row);
            else ok = detail::undelta(d, seed_row);
            if (!ok) return fail("mode " + std::to_string(mode) + " data cut short");
            j.rows.push_back(dots_of(seed_row));
            j.row_modes.push_back(mode);
            mode_used = true;
            i = end;
        } else {
            return fail(std::string("ESC*b#") + letter);
        }
    }
    return fail("no end-raster command");
}

}  // namespace testpcl
