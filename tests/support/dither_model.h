// What the colour paths should print, worked out apart from the program: the
// 8 × 8 dot patterns written out again, rows packed dot by dot, indices formed
// from four plane lines, and the nearest-colour map. Tests take their expected
// rows from here, never from the routines under test.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace testdither {

using bytes = std::vector<std::uint8_t>;

// Pattern row r of index c; bit 7 is pattern column 0, a 1 bit is a dot.
// clang-format off
inline constexpr std::uint8_t table[16][8] = {
    {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},  // 0  solid
    {0xFF, 0xAA, 0xFF, 0xAA, 0xFF, 0xAA, 0xFF, 0xAA},  // 1
    {0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55},  // 2
    {0xAA, 0x41, 0xAA, 0x14, 0xAA, 0x41, 0xAA, 0x14},  // 3
    {0x88, 0x22, 0x88, 0x22, 0x88, 0x22, 0x88, 0x22},  // 4
    {0x80, 0x08, 0x80, 0x08, 0x80, 0x08, 0x80, 0x08},  // 5
    {0x80, 0x00, 0x08, 0x00, 0x80, 0x00, 0x08, 0x00},  // 6
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},  // 7  no dots
    {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},  // 8
    {0xFF, 0xAA, 0xFF, 0xAA, 0xFF, 0xAA, 0xFF, 0xAA},  // 9
    {0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA},  // 10
    {0x14, 0xAA, 0x41, 0xAA, 0x14, 0xAA, 0x41, 0xAA},  // 11
    {0x22, 0x88, 0x22, 0x88, 0x22, 0x88, 0x22, 0x88},  // 12
    {0x80, 0x08, 0x80, 0x08, 0x80, 0x08, 0x80, 0x08},  // 13
    {0x08, 0x00, 0x80, 0x00, 0x08, 0x00, 0x80, 0x00},  // 14
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},  // 15
};
// clang-format on

// Whether pixel x of an image row printed with pattern row `phase` is a dot:
// the pattern is anchored to the image's left edge.
inline bool dot(int index, int x, int phase) { return (table[index][phase] >> (7 - (x & 7))) & 1; }

// The data bytes of one dithered row, packed dot by dot.
inline bytes row(const std::vector<int>& indices, int phase) {
    bytes out((indices.size() + 7) / 8, 0);
    for (std::size_t x = 0; x < indices.size(); ++x)
        if (dot(indices[x], static_cast<int>(x), phase)) out[x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
    return out;
}

// The rows a colour routine sends for an image's rows of indices, image row
// r on pattern row r AND 7.
inline std::vector<bytes> rows(const std::vector<std::vector<int>>& image) {
    std::vector<bytes> out;
    for (std::size_t r = 0; r < image.size(); ++r) out.push_back(row(image[r], static_cast<int>(r & 7)));
    return out;
}

// Indices of one row from its four plane lines (bpl bytes each, plane 0
// first): plane 0 weighs 8, plane 3 weighs 1.
inline std::vector<int> plane_indices(const std::uint8_t* planes, int bpl, int width) {
    std::vector<int> idx(static_cast<std::size_t>(width), 0);
    for (int p = 0; p < 4; ++p)
        for (int x = 0; x < width; ++x)
            if ((planes[p * bpl + x / 8] >> (7 - x % 8)) & 1) idx[static_cast<std::size_t>(x)] += 8 >> p;
    return idx;
}

// Palette index → colour index: 0–15 are their own, every other entry takes
// the nearest of entries 0–15, the first one on a tie.
inline std::array<int, 256> color_map(const bytes& palette) {
    std::array<int, 256> map{};
    for (int i = 0; i < 256; ++i) {
        if (i < 16) {
            map[static_cast<std::size_t>(i)] = i;
            continue;
        }
        long best = -1;
        for (int j = 0; j < 16; ++j) {
            long d = 0;
            for (int c = 0; c < 3; ++c) {
                long diff =
                    long{palette[static_cast<std::size_t>(3 * i + c)]} - palette[static_cast<std::size_t>(3 * j + c)];
                d += diff * diff;
            }
            if (best < 0 || d < best) {
                best = d;
                map[static_cast<std::size_t>(i)] = j;
            }
        }
    }
    return map;
}

}  // namespace testdither
