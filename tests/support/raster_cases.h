// Raster rows at the edges of the compression modes, shared by the coder's
// own tests and the end-to-end tests that print them as monochrome images.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testraster {

using bytes = std::vector<std::uint8_t>;

struct raster_case {
    std::string name;
    int n;  // bytes in every row
    std::vector<bytes> rows;
};

// Bytes of which no two neighbours are equal and none is zero.
inline bytes distinct(int len, std::uint32_t seed) {
    bytes b;
    std::uint8_t last = 0;
    for (int i = 0; i < len; ++i) {
        seed = seed * 1103515245u + 12345u;
        auto v = static_cast<std::uint8_t>(seed >> 16);
        if (v == 0 || v == last) v = static_cast<std::uint8_t>(last + 1 == 0 ? 1 : last + 1);
        b.push_back(v);
        last = v;
    }
    return b;
}

inline bytes noise(int len, std::uint32_t seed) {
    bytes b;
    for (int i = 0; i < len; ++i) {
        seed = seed * 1103515245u + 12345u;
        b.push_back(static_cast<std::uint8_t>(seed >> 16));
    }
    return b;
}

inline bytes fill(int len, std::uint8_t v) { return bytes(static_cast<std::size_t>(len), v); }

inline bytes cat(std::vector<bytes> parts, int n) {
    bytes r;
    for (const auto& p : parts) r.insert(r.end(), p.begin(), p.end());
    r.resize(static_cast<std::size_t>(n), 0);
    return r;
}

inline bytes flipped(bytes r, std::vector<int> at) {
    for (int i : at) r[static_cast<std::size_t>(i)] ^= 0xFF;
    return r;
}

// The counts where PackBits and delta rows change form.
inline const int packbits_lengths[] = {1, 2, 3, 127, 128, 129, 255, 256, 257};
inline const int delta_offsets[] = {0, 1, 30, 31, 32, 285, 286, 287, 288, 540, 541, 542, 543};

inline std::vector<raster_case> cases() {
    std::vector<raster_case> all;

    // Runs and literals of every length at the PackBits limits, each between
    // others of the other kind.
    {
        raster_case c{"packbits_limits", 800, {}};
        std::uint32_t s = 1;
        for (int len : packbits_lengths) {
            c.rows.push_back(cat({fill(len, 0x5A), distinct(5, s++), fill(len, 0xA5)}, c.n));
            c.rows.push_back(cat({distinct(len, s++), fill(4, 0x3C), distinct(len, s++)}, c.n));
            c.rows.push_back(cat({fill(3, 0x11), distinct(len, s++), fill(len, 0x22), fill(2, 0x33)}, c.n));
        }
        all.push_back(c);
    }
    // One changed byte at each offset from the row start, then at the same
    // offset after a first change at byte 0, each after the unchanged row.
    {
        raster_case c{"delta_offsets", 1200, {}};
        const bytes base = fill(c.n, 0x33);
        for (int off : delta_offsets) {
            c.rows.push_back(base);
            c.rows.push_back(flipped(base, {off}));
            c.rows.push_back(base);
            c.rows.push_back(flipped(base, {0, 1 + off}));
        }
        all.push_back(c);
    }
    // Runs of 1 to 9 changed bytes, alone and two apart.
    {
        raster_case c{"delta_replacements", 40, {}};
        const bytes base = fill(c.n, 0x0F);
        for (int len = 1; len <= 9; ++len) {
            std::vector<int> at, two;
            for (int i = 0; i < len; ++i) at.push_back(5 + i);
            two = at;
            for (int i = 0; i < len; ++i) two.push_back(5 + len + 2 + i);
            c.rows.push_back(base);
            c.rows.push_back(flipped(base, at));
            c.rows.push_back(flipped(base, two));
        }
        all.push_back(c);
    }
    {
        raster_case c{"equal_rows", 30, {}};
        const bytes r = cat({distinct(30, 9)}, c.n);
        for (int i = 0; i < 6; ++i) c.rows.push_back(r);
        all.push_back(c);
    }
    // Blank rows first, between marks (one and several) and last.
    {
        raster_case c{"blank_rows_between_marks", 20, {}};
        const bytes blank(20, 0), a = cat({fill(3, 0xF0)}, 20), b = cat({fill(20, 0x81)}, 20);
        c.rows = {blank, blank, a, blank, a, a, blank, blank, blank, b, blank, a, blank, blank};
        all.push_back(c);
    }
    {
        raster_case c{"all_blank", 12, {}};
        c.rows.assign(5, bytes(12, 0));
        all.push_back(c);
    }
    // Rows ending in zeros, shorter and longer than the row before: a delta
    // row must clear what the shorter row no longer has.
    {
        raster_case c{"trailing_zeros", 60, {}};
        std::uint32_t s = 40;
        for (int len : {50, 10, 59, 1, 60, 0, 30}) c.rows.push_back(cat({distinct(len, s++)}, c.n));
        all.push_back(c);
    }
    {
        raster_case c{"noise", 100, {}};
        for (std::uint32_t s = 1; s <= 24; ++s) c.rows.push_back(noise(c.n, s));
        all.push_back(c);
    }
    // 20000 dots: long runs, long literals, a repeated row and delta edits
    // far into the row.
    {
        raster_case c{"wide_row_20000_dots", 2500, {}};
        const bytes a = cat({fill(700, 0xFF), distinct(900, 5), fill(600, 0x80), noise(300, 6)}, c.n);
        c.rows = {a, a, flipped(a, {0, 2499, 1500, 1800}), noise(c.n, 7), cat({fill(2500, 0xAA)}, c.n)};
        all.push_back(c);
    }
    return all;
}

}  // namespace testraster
