#include "pcl/pcl.h"

#include <cstddef>
#include <cstring>

// Indices 0–7 run from solid black to white; 8 + k has k's dot count, some
// shifted by a pattern row or two.
const std::uint8_t dither_table[16][8] = {
    {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
    {0xFF, 0xAA, 0xFF, 0xAA, 0xFF, 0xAA, 0xFF, 0xAA},
    {0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55},
    {0xAA, 0x41, 0xAA, 0x14, 0xAA, 0x41, 0xAA, 0x14},
    {0x88, 0x22, 0x88, 0x22, 0x88, 0x22, 0x88, 0x22},
    {0x80, 0x08, 0x80, 0x08, 0x80, 0x08, 0x80, 0x08},
    {0x80, 0x00, 0x08, 0x00, 0x80, 0x00, 0x08, 0x00},
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
    {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
    {0xFF, 0xAA, 0xFF, 0xAA, 0xFF, 0xAA, 0xFF, 0xAA},
    {0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA},
    {0x14, 0xAA, 0x41, 0xAA, 0x14, 0xAA, 0x41, 0xAA},
    {0x22, 0x88, 0x22, 0x88, 0x22, 0x88, 0x22, 0x88},
    {0x80, 0x08, 0x80, 0x08, 0x80, 0x08, 0x80, 0x08},
    {0x08, 0x00, 0x80, 0x00, 0x08, 0x00, 0x80, 0x00},
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
};

namespace {

// dither_row's bytes go to the stream in pieces of this size, not one call
// per byte.
constexpr int row_piece = 4096;

// Bits of the last byte that lie beyond the last pixel go out as 0.
inline std::uint8_t tail_mask(int count) { return static_cast<std::uint8_t>(0xFF00 >> (count & 7)); }

constexpr std::uint64_t every_byte = 0x0101010101010101ull;

// Eight bytes of pixels at a time, given as the four bits of their colour
// indices (b0 the weight-8 bit, one bit per pixel): each result bit is its
// pixel's dot, taken from the pattern its index selects among the 16 of
// this pattern row (each repeated in all eight bytes).
inline std::uint64_t select_patterns(const std::uint64_t pat[16], std::uint64_t b0, std::uint64_t b1,
                                     std::uint64_t b2, std::uint64_t b3) {
    auto sel = [](std::uint64_t s, std::uint64_t a, std::uint64_t b) { return a ^ ((a ^ b) & s); };
    const std::uint64_t m0 = sel(b3, pat[0], pat[1]), m1 = sel(b3, pat[2], pat[3]);
    const std::uint64_t m2 = sel(b3, pat[4], pat[5]), m3 = sel(b3, pat[6], pat[7]);
    const std::uint64_t m4 = sel(b3, pat[8], pat[9]), m5 = sel(b3, pat[10], pat[11]);
    const std::uint64_t m6 = sel(b3, pat[12], pat[13]), m7 = sel(b3, pat[14], pat[15]);
    const std::uint64_t n0 = sel(b2, m0, m1), n1 = sel(b2, m2, m3), n2 = sel(b2, m4, m5), n3 = sel(b2, m6, m7);
    return sel(b0, sel(b1, n0, n1), sel(b1, n2, n3));
}

}  // namespace

void dither_row(const std::uint16_t* row, int count, int phase) {
    char cmd[pcl_cmd_size];
    send_cmd(cmd, format_transfer(cmd, (count + 7) / 8));
    std::uint8_t pat[16];
    for (int c = 0; c < 16; ++c) pat[c] = dither_table[c][phase];

    std::uint8_t piece[row_piece];
    std::size_t n = 0;
    auto put = [&](int b) {
        if (n == sizeof piece) {
            std::fwrite(piece, 1, n, prt_fp);
            n = 0;
        }
        piece[n++] = static_cast<std::uint8_t>(b);
    };
    const int whole = count > 0 ? count / 8 : 0;
    const std::uint16_t* px = row;
    for (int i = 0; i < whole; ++i, px += 8)
        put((pat[px[0]] & 0x80) | (pat[px[1]] & 0x40) | (pat[px[2]] & 0x20) | (pat[px[3]] & 0x10) |
            (pat[px[4]] & 0x08) | (pat[px[5]] & 0x04) | (pat[px[6]] & 0x02) | (pat[px[7]] & 0x01));
    if (count & 7) {
        int acc = 0;
        for (int i = whole * 8, bit = 0x80; i < count; ++i, bit >>= 1) acc |= pat[row[i]] & bit;
        put(acc);
    }
    std::fwrite(piece, 1, n, prt_fp);
}

void dither_planes(raster_block& out, const std::uint8_t* planes, int bpl, int count, int phase) {
    if (count <= 0) {
        if (count & 7) *out.p++ = 0;
        return;
    }
    const int n = (count + 7) / 8;
    std::uint64_t pat[16];
    for (int c = 0; c < 16; ++c) pat[c] = dither_table[c][phase] * every_byte;

    const std::uint8_t* line[4];
    for (int k = 0; k < 4; ++k) line[k] = planes + static_cast<std::ptrdiff_t>(k) * bpl;
    auto word = [&](int k, int i) {
        std::uint64_t w;
        std::memcpy(&w, line[k] + i, sizeof w);
        return w;
    };
    auto byte = [&](int k, int i) -> std::uint64_t { return line[k][i]; };

    std::uint8_t* o = out.p;
    int i = 0;
    for (; i + 8 <= n; i += 8, o += 8) {
        const std::uint64_t w = select_patterns(pat, word(0, i), word(1, i), word(2, i), word(3, i));
        std::memcpy(o, &w, sizeof w);
    }
    for (; i < n; ++i)
        *o++ = static_cast<std::uint8_t>(select_patterns(pat, byte(0, i), byte(1, i), byte(2, i), byte(3, i)));
    if (count & 7) o[-1] &= tail_mask(count);
    out.p = o;
}
