#include "paths/tone.h"

#include <cstring>

#include "paths/kernels.h"
#include "paths/layout.h"
#include "paths/routines.h"
#include "pcx/colors.h"

namespace {

constexpr const char* tone_oom = "OUT OF MEMORY in print_tone";

std::uint8_t grey_of(const pcx_rgb& c) { return static_cast<std::uint8_t>(tone_luma(c.r, c.g, c.b)); }

void header_greys(const pcx_header& h, std::uint8_t* greys) {
    pcx_rgb colours[16];
    pcx_header_colors(h, colours);
    for (int i = 0; i < pcx_header_color_count(h); ++i) greys[i] = grey_of(colours[i]);
}

// Packed pixels are spread into one-bit plane lines, plane k holding bit k
// of each pixel, so that the plane kernel prints them. Entry b of a table
// holds, in its byte k, the plane-k bits of the pixels of byte b, leftmost
// pixel highest.
struct spread_tables {
    std::uint32_t four[256];  // 2 pixels of 4 bits: 2 bits per plane
    std::uint32_t two[256];   // 4 pixels of 2 bits: 4 bits per plane
};
constexpr spread_tables make_spread_tables() {
    spread_tables t{};
    for (unsigned b = 0; b < 256; ++b) {
        for (unsigned k = 0; k < 4; ++k) {
            const unsigned bits = ((b >> (4 + k)) & 1) << 1 | ((b >> k) & 1);
            t.four[b] |= bits << (8 * k);
        }
        for (unsigned k = 0; k < 2; ++k) {
            unsigned bits = 0;
            for (unsigned m = 0; m < 4; ++m) bits |= ((b >> (6 - 2 * m + k)) & 1) << (3 - m);
            t.two[b] |= bits << (8 * k);
        }
    }
    return t;
}
constexpr spread_tables spread = make_spread_tables();

// One packed line into `planes` (four lines of `stride` bytes): `stride`
// bytes of each plane, taking up to three bytes past the line's end.
void spread_line(std::uint8_t* planes, int stride, const std::uint8_t* line, int bits) {
    const std::size_t s = static_cast<std::size_t>(stride);
    for (std::size_t o = 0; o < s; ++o) {
        std::uint32_t w;
        if (bits == 4) {
            const std::uint8_t* in = line + 4 * o;
            w = spread.four[in[0]] << 6 | spread.four[in[1]] << 4 | spread.four[in[2]] << 2 | spread.four[in[3]];
        } else {
            const std::uint8_t* in = line + 2 * o;
            w = spread.two[in[0]] << 4 | spread.two[in[1]];
        }
        for (std::size_t k = 0; k < 4; ++k) planes[k * s + o] = static_cast<std::uint8_t>(w >> (8 * k));
    }
}

}  // namespace

// One-bit planes, one to four of them: the 16-colour routine's loop, with
// the colours' greys in its table and no flip of the decoded bytes.
void print_tone_planes(print_job& j, const pcx_header& h) {
    std::uint8_t greys[16];
    header_greys(h, greys);
    plane_patterns pat;
    fill_tone_plane_patterns(pat, greys, pcx_header_color_count(h), j.settings.invert);
    print_plane_rows(j, h, pat, 0x00, tone_oom);
}

void print_tone_packed(print_job& j, const pcx_header& h) {
    const int rows = pcx_height(h);
    const int width = pcx_width(h);
    const int bpl = h.bytes_per_line;
    const int bits = h.bits_per_pixel;
    const int stride = static_cast<int>((pcx_line_pixels(h) + 7) / 8);

    std::uint8_t greys[16];
    header_greys(h, greys);
    plane_patterns pat;
    fill_tone_plane_patterns(pat, greys, pcx_header_color_count(h), j.settings.invert);

    // The decoded line, then its four plane lines (those of 2-bit pixels
    // past the second stay 0).
    const std::size_t line_bytes = static_cast<std::size_t>(bpl) + pcx_line_slack;
    const std::size_t plane_bytes = 4 * static_cast<std::size_t>(stride);
    heap_buf<std::uint8_t> buf = heap_alloc<std::uint8_t>(line_bytes + plane_bytes);
    if (!buf) fatal(tone_oom);
    std::memset(buf.get(), 0, line_bytes + plane_bytes);
    std::uint8_t* line = buf.get();
    std::uint8_t* planes = line + line_bytes;

    stage_begin(j, (width + 7) / 8, width);
    pcx_reader_open(j.in, j.pcx_fp, h.encoding != 0, j.data_limit());
    int r = 0;  // rows completed
    pcx_decode_bytes(j.in, bpl, 0x00, j.avx2(), line, [&](std::uint8_t*) -> std::uint8_t* {
        spread_line(planes, stride, line, bits);
        std::uint8_t* row = stage_row(j);
        dither_planes(row, planes, stride, width, pat.of[r & 7]);
        stage_put(j, row);
        if (++r == rows) return nullptr;
        return line;
    });
}

void print_tone_palette(print_job& j, const pcx_header& h) {
    pcx_palette_tail tail;
    read_job_palette(j, tail, true);
    pcx_rgb palette[256];
    pcx_palette_colors(tail, palette);
    std::uint8_t greys[256];
    for (int i = 0; i < 256; ++i) greys[i] = grey_of(palette[i]);
    heap_buf<index_patterns> patterns = heap_alloc<index_patterns>(1);
    if (!patterns) fatal(tone_oom);
    fill_tone_index_patterns(patterns[0], greys, j.settings.invert);
    print_index_rows(j, h, patterns[0]);
}

namespace {}  // namespace

void print_tone_direct(print_job& j, const pcx_header& h) {
    const int rows = pcx_height(h);
    const int width = pcx_width(h);
    const int bpl = h.bytes_per_line;
    const int nplanes = h.nplanes;
    const bool alpha = nplanes == 4;

    // The row's plane lines one after another; a line's last pixels may
    // take up to 7 bytes past the last line, within the decoder's slack.
    const std::size_t size = static_cast<std::size_t>(nplanes) * static_cast<std::size_t>(bpl) + pcx_line_slack;
    heap_buf<std::uint8_t> buf = heap_alloc<std::uint8_t>(size);
    if (!buf) fatal(tone_oom);
    std::memset(buf.get(), 0, size);
    std::uint8_t* lines = buf.get();
    const unsigned flip = j.flip();

    stage_begin(j, (width + 7) / 8, width);
    pcx_reader_open(j.in, j.pcx_fp, h.encoding != 0, j.data_limit());
    int plane = 0;  // plane lines of the row completed
    int r = 0;      // rows completed
    pcx_decode_bytes(j.in, bpl, 0x00, j.avx2(), lines, [&](std::uint8_t*) -> std::uint8_t* {
        if (++plane < nplanes) return lines + static_cast<std::size_t>(plane) * static_cast<std::size_t>(bpl);
        std::uint8_t* row = stage_row(j);
        direct_dots(j.kernels, row, lines, bpl, width, r & 7, flip, alpha);
        stage_put(j, row);
        plane = 0;
        if (++r == rows) return nullptr;
        return lines;
    });
}

// ---- tone printing through the layout's stage: rows of greys

namespace {

// The greys of one row from its decoded plane lines, `bpl` bytes apart.
struct grey_maker {
    kernel_set kernels;
    int bits, planes, width, bpl;
    std::uint8_t table[256];  // the grey of each colour index (or palette index)

    void make(std::uint8_t* out, const std::uint8_t* lines) const {
        if (bits == 8 && planes >= 3) {
            const std::uint8_t* red = lines;
            const std::uint8_t* green = red + bpl;
            const std::uint8_t* blue = green + bpl;
            if (planes == 3) return direct_greys(kernels, out, red, green, blue, width);
            const std::uint8_t* clear = blue + bpl;
            for (int x = 0; x < width; ++x) {
                const int a = clear[x];
                out[x] = static_cast<std::uint8_t>(
                    tone_luma(tone_over_white(red[x], a), tone_over_white(green[x], a), tone_over_white(blue[x], a)));
            }
        } else if (bits == 8) {
            for (int x = 0; x < width; ++x) out[x] = table[lines[x]];
        } else if (bits == 1) {
            // Plane k holds bit k of each pixel's colour index.
            for (int x = 0; x < width; ++x) {
                unsigned index = 0;
                for (int k = 0; k < planes; ++k) index |= ((lines[k * bpl + x / 8] >> (7 - x % 8)) & 1u) << k;
                out[x] = table[index];
            }
        } else {
            // Packed pixels, most significant first.
            const int per_byte = 8 / bits;
            const unsigned mask = (1u << bits) - 1;
            for (int x = 0; x < width; ++x) {
                const int shift = 8 - bits * (x % per_byte + 1);
                out[x] = table[(lines[x / per_byte] >> shift) & mask];
            }
        }
    }
};

}  // namespace

void print_tone_greys(print_job& j, const pcx_header& h) {
    grey_maker m{j.kernels, h.bits_per_pixel, h.nplanes, pcx_width(h), h.bytes_per_line, {}};
    if (m.bits == 8 && m.planes == 1) {
        pcx_palette_tail tail;
        read_job_palette(j, tail, true);
        pcx_rgb palette[256];
        pcx_palette_colors(tail, palette);
        for (int i = 0; i < 256; ++i) m.table[i] = grey_of(palette[i]);
    } else if (m.bits < 8) {
        header_greys(h, m.table);
    }

    const int rows = pcx_height(h);
    const std::size_t line_bytes = static_cast<std::size_t>(m.bpl);
    const std::size_t size = static_cast<std::size_t>(m.planes) * line_bytes + pcx_line_slack;
    heap_buf<std::uint8_t> buf = heap_alloc<std::uint8_t>(size);
    if (!buf) fatal(tone_oom);
    std::memset(buf.get(), 0, size);
    std::uint8_t* lines = buf.get();

    j.layout->begin_greys(j.settings.invert, j.kernels);
    pcx_reader_open(j.in, j.pcx_fp, h.encoding != 0, j.data_limit());
    int plane = 0;  // plane lines of the row completed
    int r = 0;      // rows completed
    pcx_decode_bytes(j.in, m.bpl, 0x00, j.avx2(), lines, [&](std::uint8_t*) -> std::uint8_t* {
        if (++plane < m.planes) return lines + static_cast<std::size_t>(plane) * line_bytes;
        m.make(j.layout->grey_row(), lines);
        j.layout->put_greys();
        plane = 0;
        if (++r == rows) return nullptr;
        return lines;
    });
}
