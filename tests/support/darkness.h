// How far a printed page is from the image's own darkness. The image is a
// grey map decoded by another program (netpbm writes it as a PGM); the page
// is the printed rows of dots, one dot per pixel. Both are cut into 16 × 16
// blocks from the top-left corner, and each whole block's mean darkness is
// compared: 1 − grey/255 for the image (grey/255 for a negative), the share
// of dots for the page.
#pragma once

#include <cctype>
#include <cmath>
#include <cstdint>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace testtone {

using bytes = std::vector<std::uint8_t>;

constexpr int block = 16;

struct grey_map {
    int width = 0, height = 0;
    bytes grey;  // row by row, 0 black … 255 white
    int at(int x, int y) const { return grey[static_cast<std::size_t>(y * width + x)]; }
};

// The header of a binary netpbm file: magic, then width, height and (but
// for P4) maxval, separated by white space and comments.
inline std::size_t pnm_header(const std::string& f, const char* magic, int fields, int* v) {
    if (f.compare(0, 2, magic) != 0) throw std::runtime_error(std::string("not a ") + magic + " file");
    std::size_t i = 2;
    for (int k = 0; k < fields; ++k) {
        while (i < f.size() && (std::isspace(static_cast<unsigned char>(f[i])) || f[i] == '#')) {
            if (f[i] == '#')
                while (i < f.size() && f[i] != '\n') ++i;
            else ++i;
        }
        std::size_t used = 0;
        v[k] = std::stoi(f.substr(i, 12), &used);
        i += used;
    }
    return i + 1;  // one white-space byte ends the header
}

inline grey_map read_pgm(const std::string& f) {
    int v[3];
    std::size_t at = pnm_header(f, "P5", 3, v);
    if (v[2] != 255) throw std::runtime_error("PGM maxval is not 255");
    grey_map g{v[0], v[1], {}};
    const auto n = static_cast<std::size_t>(g.width * g.height);
    if (f.size() < at + n) throw std::runtime_error("short PGM");
    g.grey.assign(f.begin() + static_cast<long>(at), f.begin() + static_cast<long>(at + n));
    return g;
}

// A PBM's rows in the printer's form: bit 7 of byte 0 is the leftmost pixel,
// a 1 bit is black.
inline std::vector<bytes> read_pbm_rows(const std::string& f) {
    int v[2];
    std::size_t at = pnm_header(f, "P4", 2, v);
    const std::size_t n = static_cast<std::size_t>((v[0] + 7) / 8);
    std::vector<bytes> rows;
    for (int y = 0; y < v[1]; ++y, at += n) {
        if (f.size() < at + n) throw std::runtime_error("short PBM");
        rows.emplace_back(f.begin() + static_cast<long>(at), f.begin() + static_cast<long>(at + n));
    }
    return rows;
}

inline bool dot(const std::vector<bytes>& rows, int x, int y) {
    const bytes& r = rows[static_cast<std::size_t>(y)];
    const std::size_t i = static_cast<std::size_t>(x / 8);
    return i < r.size() && ((r[i] >> (7 - x % 8)) & 1);
}

struct block_error {
    double mean = 0;  // mean over blocks of |page − image|
    double max = 0;
    int max_x = 0, max_y = 0;  // top-left pixel of the worst block
    int blocks = 0;
    std::string describe() const {
        std::ostringstream s;
        s << blocks << " blocks, mean error " << mean << ", worst " << max << " at (" << max_x << ", " << max_y << ")";
        return s.str();
    }
};

// Whole blocks only: a part block at the right or bottom edge holds a part
// of the dither cell and says little about the tone.
inline block_error compare(const grey_map& image, const std::vector<bytes>& rows, bool negative) {
    if (static_cast<int>(rows.size()) < image.height) throw std::runtime_error("fewer rows than the image");
    block_error e;
    double sum = 0;
    for (int by = 0; by + block <= image.height; by += block)
        for (int bx = 0; bx + block <= image.width; bx += block) {
            double want = 0;
            int dots = 0;
            for (int y = by; y < by + block; ++y)
                for (int x = bx; x < bx + block; ++x) {
                    const double g = image.at(x, y) / 255.0;
                    want += negative ? g : 1 - g;
                    dots += dot(rows, x, y);
                }
            const double err = std::fabs(dots - want) / (block * block);
            sum += err;
            ++e.blocks;
            if (err > e.max) e.max = err, e.max_x = bx, e.max_y = by;
        }
    e.mean = e.blocks ? sum / e.blocks : 0;
    return e;
}

}  // namespace testtone
