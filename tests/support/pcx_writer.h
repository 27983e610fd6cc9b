// A small PCX writer for test fixtures: a header built field by field and
// image data run-length encoded the way ordinary encoders do it, or given
// already encoded when a test needs a particular run layout.
#pragma once

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace testpcx {

using bytes = std::vector<std::uint8_t>;

struct image {
    int manufacturer = 10, version = 5, encoding = 1;
    int bits_per_pixel = 1;
    int xmin = 0, ymin = 0, xmax = 0, ymax = 0;
    int hdpi = 300, vdpi = 300;
    int nplanes = 1;
    int bytes_per_line = 0;
    int palette_info = 1;
    bytes colormap;  // up to 48 bytes, the 16-colour header palette
    bytes data;      // decoded image data: rows × nplanes × bytes_per_line
    bytes palette;   // 768 bytes appended after a 0x0C marker when not empty
    // Longest run the encoder writes; runs may cross line and row ends.
    int max_run = 63;
    // Encode each plane line on its own, as most encoders do.
    bool runs_per_line = false;
};

inline void put16(bytes& b, std::size_t at, int v) {
    b[at] = static_cast<std::uint8_t>(v & 0xFF);
    b[at + 1] = static_cast<std::uint8_t>((v >> 8) & 0xFF);
}

inline bytes header(const image& im) {
    bytes h(128, 0);
    h[0] = static_cast<std::uint8_t>(im.manufacturer);
    h[1] = static_cast<std::uint8_t>(im.version);
    h[2] = static_cast<std::uint8_t>(im.encoding);
    h[3] = static_cast<std::uint8_t>(im.bits_per_pixel);
    put16(h, 4, im.xmin);
    put16(h, 6, im.ymin);
    put16(h, 8, im.xmax);
    put16(h, 10, im.ymax);
    put16(h, 12, im.hdpi);
    put16(h, 14, im.vdpi);
    for (std::size_t i = 0; i < im.colormap.size() && i < 48; ++i) h[16 + i] = im.colormap[i];
    h[65] = static_cast<std::uint8_t>(im.nplanes);
    put16(h, 66, im.bytes_per_line);
    put16(h, 68, im.palette_info);
    return h;
}

// Run-length encodes decoded bytes; values of 0xC0 and above always go out as runs.
inline bytes encode_runs(const bytes& data, int max_run = 63, std::size_t line = 0) {
    bytes out;
    std::size_t i = 0;
    while (i < data.size()) {
        std::size_t limit = data.size();
        if (line) limit = std::min(limit, (i / line + 1) * line);
        std::uint8_t v = data[i];
        std::size_t n = 1;
        while (i + n < limit && data[i + n] == v && n < static_cast<std::size_t>(max_run)) ++n;
        if (n == 1 && v < 0xC0) {
            out.push_back(v);
        } else {
            out.push_back(static_cast<std::uint8_t>(0xC0 | n));
            out.push_back(v);
        }
        i += n;
    }
    return out;
}

inline bytes encode(const image& im) {
    bytes out = header(im);
    std::size_t line = im.runs_per_line ? static_cast<std::size_t>(im.bytes_per_line) : 0;
    bytes runs = encode_runs(im.data, im.max_run, line);
    out.insert(out.end(), runs.begin(), runs.end());
    if (!im.palette.empty()) {
        out.push_back(0x0C);
        out.insert(out.end(), im.palette.begin(), im.palette.end());
    }
    return out;
}

// A header followed by image data exactly as given (already encoded).
inline bytes raw(const image& im, const bytes& encoded) {
    bytes out = header(im);
    out.insert(out.end(), encoded.begin(), encoded.end());
    return out;
}

// DCX, the multi-page container: the number 987654321, a table of 32-bit
// little-endian page offsets, then the pages. dcx_offsets gives where each
// page lies behind a table of `slots` entries; dcx_file writes the table as
// given (a test puts its own 0s, repeats and damage in it) and the pages
// one after another; dcx lists each page once and ends the table with 0s.
inline std::vector<std::uint32_t> dcx_offsets(std::size_t slots, const std::vector<bytes>& pages) {
    std::vector<std::uint32_t> at;
    std::size_t pos = 4 + 4 * slots;
    for (const bytes& p : pages) {
        at.push_back(static_cast<std::uint32_t>(pos));
        pos += p.size();
    }
    return at;
}

inline bytes dcx_file(const std::vector<std::uint32_t>& table, const std::vector<bytes>& pages) {
    bytes out;
    auto put32 = [&out](std::uint32_t v) {
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    put32(987654321u);
    for (std::uint32_t v : table) put32(v);
    for (const bytes& p : pages) out.insert(out.end(), p.begin(), p.end());
    return out;
}

inline bytes dcx(const std::vector<bytes>& pages) {
    // As encoders write one: 1024 slots, the used ones then zeros.
    std::vector<std::uint32_t> table = dcx_offsets(1024, pages);
    table.resize(1024, 0);
    return dcx_file(table, pages);
}

inline void write_file(const std::string& path, const bytes& b) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
    if (!f) throw std::runtime_error("cannot write " + path);
}

inline bytes read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    if (!f) throw std::runtime_error("cannot read " + path);
    return bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// Image of width w and height h with one-bit planes: bytes_per_line is the
// even byte count that holds w pixels, as PCX encoders write it.
inline image mono(int w, int h) {
    image im;
    im.xmax = w - 1;
    im.ymax = h - 1;
    im.bytes_per_line = ((w + 15) / 16) * 2;
    im.data.assign(static_cast<std::size_t>(im.bytes_per_line) * static_cast<std::size_t>(h), 0);
    return im;
}

// An image of any type and size with no data yet, for tests that fill in
// their own.
inline image typed(int nplanes, int bits_per_pixel, int w, int h, int bpl) {
    image im;
    im.nplanes = nplanes;
    im.bits_per_pixel = bits_per_pixel;
    im.xmax = w - 1;
    im.ymax = h - 1;
    im.bytes_per_line = bpl;
    return im;
}

inline image bounds(image im, int xmin, int xmax, int ymin, int ymax) {
    im.xmin = xmin, im.xmax = xmax, im.ymin = ymin, im.ymax = ymax;
    return im;
}

}  // namespace testpcx
