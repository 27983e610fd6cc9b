// A tiny PCX reader of its own, for checking files that other encoders wrote:
// the header fields the job uses, the image data decoded, the palette at the
// end of the file.
#pragma once

#include <cstdint>
#include <vector>

namespace testpcxdec {

using bytes = std::vector<std::uint8_t>;

struct picture {
    int bits_per_pixel = 0, nplanes = 0, bytes_per_line = 0;
    int width = 0, height = 0;
    bytes colormap;  // the header's 16 × RGB
    bytes data;      // height × nplanes × bytes_per_line decoded bytes
    bytes palette;   // the last 768 bytes of the file
};

inline int le16(const bytes& f, std::size_t at) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(f[at] | (f[at + 1] << 8)));
}

inline picture decode(const bytes& f) {
    picture p;
    if (f.size() < 128) return p;
    p.bits_per_pixel = f[3];
    p.width = le16(f, 8) - le16(f, 4) + 1;
    p.height = le16(f, 10) - le16(f, 6) + 1;
    p.colormap.assign(f.begin() + 16, f.begin() + 64);
    p.nplanes = f[65];
    p.bytes_per_line = le16(f, 66);
    const std::size_t want = static_cast<std::size_t>(p.height) * static_cast<std::size_t>(p.nplanes) *
                             static_cast<std::size_t>(p.bytes_per_line);
    // Encoding 0: no runs, every byte is itself.
    const bool runs = f[2] != 0;
    std::size_t i = 128;
    auto next = [&]() -> std::uint8_t { return i < f.size() ? f[i++] : 0xFF; };
    while (p.data.size() < want) {
        std::uint8_t c = next();
        std::size_t n = 1;
        if (runs && (c & 0xC0) == 0xC0) {
            n = c & 0x3F;
            c = next();
        }
        p.data.insert(p.data.end(), n, c);
    }
    p.data.resize(want);
    if (f.size() >= 128 + 768) p.palette.assign(f.end() - 768, f.end());
    return p;
}

// Bit x of a one-bit line, leftmost pixel in bit 7 of the first byte.
inline bool bit(const std::uint8_t* line, int x) { return (line[x / 8] >> (7 - x % 8)) & 1; }

}  // namespace testpcxdec
