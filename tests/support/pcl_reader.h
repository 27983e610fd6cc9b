// Splits dotjob's printer data into its parts, so tests can compare rows and
// commands instead of raw byte strings. Strict: anything that is not exactly
// the job's command sequence is reported as malformed.
#pragma once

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

struct job {
    std::string start;        // everything before the first transfer command
    std::vector<bytes> rows;  // each row's data bytes
    bool ended = false;       // closed by the end-raster command
    bool malformed = false;   // a cut-short row or stray bytes
    std::string after_end;    // bytes after the end-raster command
};

inline job parse(const std::string& data) {
    job j;
    std::size_t i = data.find("\x1b*b");
    std::size_t e = data.find(end_raster);
    if (i == std::string::npos || (e != std::string::npos && e < i)) i = e;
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

}  // namespace testpcl
