#include "paths/tone.h"

#include <cerrno>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "paths/paths.h"
#include "paths/patterns.h"
#include "pcl/error.h"
#include "pcl/sink.h"
#include "pcx/colors.h"

namespace {

constexpr const char* tone_oom = "OUT OF MEMORY in print_tone";

std::uint8_t grey_of(const pcx_rgb& c) { return static_cast<std::uint8_t>(tone_luma(c.r, c.g, c.b)); }

void header_greys(const pcx_header& h, std::uint8_t greys[16]) {
    pcx_rgb colours[16];
    pcx_header_colors(h, colours);
    for (int i = 0; i < pcx_header_color_count(h); ++i) greys[i] = grey_of(colours[i]);
}

// One-bit planes, one to four of them: the 16-colour routine's loop, with
// the colours' greys in its table and no flip of the decoded bytes.
void print_tone_planes(print_job& j, const pcx_header& h) {
    std::uint8_t greys[16];
    header_greys(h, greys);
    plane_patterns pat;
    fill_tone_plane_patterns(pat, greys, pcx_header_color_count(h), j.invert != 0);
    print_plane_rows(j, h, pat, 0x00, tone_oom);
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

void print_tone_packed(print_job& j, const pcx_header& h) {
    const int rows = pcx_height(h);
    const int width = pcx_width(h);
    const int bpl = h.bytes_per_line;
    const int bits = h.bits_per_pixel;
    const int stride = static_cast<int>((pcx_line_pixels(h) + 7) / 8);

    std::uint8_t greys[16];
    header_greys(h, greys);
    plane_patterns pat;
    fill_tone_plane_patterns(pat, greys, pcx_header_color_count(h), j.invert != 0);

    // The decoded line, then its four plane lines (those of 2-bit pixels
    // past the second stay 0).
    const std::size_t line_bytes = static_cast<std::size_t>(bpl) + pcx_line_slack;
    const std::size_t plane_bytes = 4 * static_cast<std::size_t>(stride);
    heap_buf<std::uint8_t> buf = heap_alloc<std::uint8_t>(line_bytes + plane_bytes);
    if (!buf) fatal(tone_oom);
    if (rows < 1 || bpl < 1) return;
    std::memset(buf.get(), 0, line_bytes + plane_bytes);
    std::uint8_t* line = buf.get();
    std::uint8_t* planes = line + line_bytes;

    const dither_planes_kernel dither = pick_dither_planes();
    row_sink& out = j.out;
    sink_begin(out, (width + 7) / 8, width);
    pcx_reader_open(j.in, j.pcx_fp, h.encoding != 0, avx2_kernels_chosen());
    int r = 0;  // rows completed
    pcx_decode_bytes(j.in, bpl, 0x00, line, [&](std::uint8_t*) -> std::uint8_t* {
        spread_line(planes, stride, line, bits);
        std::uint8_t* row = sink_row(out);
        dither(row, planes, stride, width, pat.of[r & 7]);
        sink_put(out, row);
        if (++r == rows) return nullptr;
        return line;
    });
}

void print_tone_palette(print_job& j, const pcx_header& h) {
    pcx_rgb palette[256];
    if (!pcx_read_palette(j.pcx_fp, palette)) fatal("Error seeking to palette", errno, fault_on::image);
    if (std::fseek(j.pcx_fp, pcx_header_size, SEEK_SET) != 0) fatal("Error seeking to image", errno, fault_on::image);
    std::uint8_t greys[256];
    for (int i = 0; i < 256; ++i) greys[i] = grey_of(palette[i]);
    heap_buf<index_patterns> patterns = heap_alloc<index_patterns>(1);
    if (!patterns) fatal(tone_oom);
    fill_tone_index_patterns(patterns[0], greys, j.invert != 0);
    print_index_rows(j, h, patterns[0]);
}

// Direct colour: the one layout with no table of colours, so each pixel is
// held against the matrix itself, by its luma sum (paths/tone.h).
struct luma_limits {
    int of[8][8];
};
constexpr luma_limits make_luma_limits() {
    luma_limits t{};
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c) t.of[r][c] = tone_luma_limit(bayer8[r][c]);
    return t;
}
constexpr luma_limits limits = make_luma_limits();

// A flat grey's dots, by phase and grey: what every pixel of eight that
// share one colour comes to.
struct flat_dots {
    std::uint8_t of[8][256];
};
constexpr flat_dots make_flat_dots() {
    flat_dots t{};
    for (int r = 0; r < 8; ++r)
        for (int g = 0; g < 256; ++g) t.of[r][g] = tone_pattern(g, r);
    return t;
}
constexpr flat_dots flat = make_flat_dots();

std::uint64_t eight_bytes(const std::uint8_t* p) {
    std::uint64_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
}

// All eight bytes alike, in either byte order.
bool all_alike(std::uint64_t w) { return w == (w & 0xFF) * every_byte; }

// Bit k of a byte as bit 7 − k.
struct reversed_bytes {
    std::uint8_t of[256];
};
constexpr reversed_bytes make_reversed_bytes() {
    reversed_bytes t{};
    for (unsigned b = 0; b < 256; ++b)
        for (unsigned k = 0; k < 8; ++k)
            if (b & (1u << k)) t.of[b] = static_cast<std::uint8_t>(t.of[b] | (0x80u >> k));
    return t;
}
constexpr reversed_bytes reversed = make_reversed_bytes();

// The dots of eight pixels of red, green and blue, each luma sum against the
// limit of its place: one pixel at a time, or eight in SSE2 vectors, whose
// 16-bit multiply-add gives 299 R + 587 G and 114 B exactly in 32 bits.
unsigned luma_dots8_plain(const std::uint8_t* red, const std::uint8_t* green, const std::uint8_t* blue,
                          const int lim[8]) {
    unsigned byte = 0;
    for (int k = 0; k < 8; ++k)
        byte |= static_cast<unsigned>(tone_luma_sum(red[k], green[k], blue[k]) < lim[k]) << (7 - k);
    return byte;
}

#ifdef __SSE2__
unsigned luma_dots8_sse2(const std::uint8_t* red, const std::uint8_t* green, const std::uint8_t* blue,
                         const __m128i lim[2]) {
    const __m128i zero = _mm_setzero_si128();
    auto load = [zero](const std::uint8_t* p) {
        return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), zero);
    };
    const __m128i r = load(red), g = load(green), b = load(blue);
    const __m128i rg_weights = _mm_set1_epi32(587 << 16 | 299);
    const __m128i b_weight = _mm_set1_epi32(114);
    const __m128i lo = _mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(r, g), rg_weights),
                                     _mm_madd_epi16(_mm_unpacklo_epi16(b, zero), b_weight));
    const __m128i hi = _mm_add_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(r, g), rg_weights),
                                     _mm_madd_epi16(_mm_unpackhi_epi16(b, zero), b_weight));
    const __m128i dots = _mm_packs_epi32(_mm_cmplt_epi32(lo, lim[0]), _mm_cmplt_epi32(hi, lim[1]));
    const auto mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(dots, zero)));
    return reversed.of[mask & 0xFF];
}
#endif

enum class luma_kernel { plain, sse2, avx2 };

// The dots of one row from its red, green, blue (and alpha) lines, `bpl`
// bytes apart, in whole bytes: pixels past the width are taken from the
// bytes after them and cleared by the sink. Eight pixels of one colour,
// most of a page (its paper), take their byte from the flat table. With
// AVX2, thirty-two pixels go at a step, but for those of a row's last
// bytes.
template <bool alpha>
void luma_dots(std::uint8_t* out, const std::uint8_t* lines, int bpl, int width, int phase, unsigned flip,
               luma_kernel kernel) {
    const std::uint8_t* red = lines;
    const std::uint8_t* green = red + bpl;
    const std::uint8_t* blue = green + bpl;
    const std::uint8_t* clear = blue + bpl;
    const int* lim = limits.of[phase];
#ifdef __SSE2__
    const __m128i lim4[2] = {_mm_loadu_si128(reinterpret_cast<const __m128i*>(lim)),
                             _mm_loadu_si128(reinterpret_cast<const __m128i*>(lim + 4))};
#endif
    const int n = (width + 7) / 8;
    int i = 0;
#ifdef DOTJOB_AVX2
    if (!alpha && kernel == luma_kernel::avx2) i = luma_dots_avx2(out, red, green, blue, n, lim, flip);
#endif
    for (; i < n; ++i) {
        const int x0 = 8 * i;
        const std::uint64_t r8 = eight_bytes(red + x0), g8 = eight_bytes(green + x0), b8 = eight_bytes(blue + x0);
        if ((r8 & g8 & b8) == ~std::uint64_t{0}) {
            // White paper, whatever its alpha.
            out[i] = static_cast<std::uint8_t>(flip);
            continue;
        }
        const std::uint64_t a8 = alpha ? eight_bytes(clear + x0) : 0;
        if (all_alike(r8) && all_alike(g8) && all_alike(b8) && (!alpha || all_alike(a8))) {
            int r = red[x0], g = green[x0], b = blue[x0];
            if constexpr (alpha) {
                const int a = clear[x0];
                r = tone_over_white(r, a), g = tone_over_white(g, a), b = tone_over_white(b, a);
            }
            out[i] = static_cast<std::uint8_t>(flat.of[phase][tone_luma(r, g, b)] ^ flip);
            continue;
        }
        unsigned byte = 0;
        if constexpr (alpha) {
            for (int k = 0; k < 8; ++k) {
                const int x = x0 + k, a = clear[x];
                const int sum = tone_luma_sum(tone_over_white(red[x], a), tone_over_white(green[x], a),
                                              tone_over_white(blue[x], a));
                byte |= static_cast<unsigned>(sum < lim[k]) << (7 - k);
            }
        } else {
#ifdef __SSE2__
            if (kernel != luma_kernel::plain) byte = luma_dots8_sse2(red + x0, green + x0, blue + x0, lim4);
            else byte = luma_dots8_plain(red + x0, green + x0, blue + x0, lim);
#else
            byte = luma_dots8_plain(red + x0, green + x0, blue + x0, lim);
#endif
        }
        out[i] = static_cast<std::uint8_t>(byte ^ flip);
    }
}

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
    if (rows < 1 || bpl < 1) return;
    std::memset(buf.get(), 0, size);
    std::uint8_t* lines = buf.get();
    const unsigned flip = j.invert ? 0xFF : 0x00;
    const luma_kernel kernel = avx2_kernels_chosen()    ? luma_kernel::avx2
                               : plain_kernels_forced() ? luma_kernel::plain
                                                        : luma_kernel::sse2;

    row_sink& out = j.out;
    sink_begin(out, (width + 7) / 8, width);
    pcx_reader_open(j.in, j.pcx_fp, h.encoding != 0, kernel == luma_kernel::avx2);
    int plane = 0;  // plane lines of the row completed
    int r = 0;      // rows completed
    pcx_decode_bytes(j.in, bpl, 0x00, lines, [&](std::uint8_t*) -> std::uint8_t* {
        if (++plane < nplanes) return lines + static_cast<std::size_t>(plane) * static_cast<std::size_t>(bpl);
        std::uint8_t* row = sink_row(out);
        if (alpha) luma_dots<true>(row, lines, bpl, width, r & 7, flip, kernel);
        else luma_dots<false>(row, lines, bpl, width, r & 7, flip, kernel);
        sink_put(out, row);
        plane = 0;
        if (++r == rows) return nullptr;
        return lines;
    });
}

}  // namespace

const char* tone_type(const pcx_header& h) {
    switch (pcx_layout_of(h)) {
    case pcx_layout::mono: return "monochrome...";
    case pcx_layout::bit_planes:
    case pcx_layout::packed:
        return pcx_header_color_count(h) == 4   ? "4 color..."
               : pcx_header_color_count(h) == 8 ? "8 color..."
                                                : "16 color...";
    case pcx_layout::palette: return "256 color...";
    case pcx_layout::rgb: return "24-bit color...";
    case pcx_layout::rgba: return "32-bit color...";
    case pcx_layout::other: break;
    }
    return nullptr;
}

void print_tone(print_job& j, const pcx_header& h) {
    switch (pcx_layout_of(h)) {
    case pcx_layout::mono:
    case pcx_layout::bit_planes: print_tone_planes(j, h); break;
    case pcx_layout::packed: print_tone_packed(j, h); break;
    case pcx_layout::palette: print_tone_palette(j, h); break;
    case pcx_layout::rgb:
    case pcx_layout::rgba: print_tone_direct(j, h); break;
    case pcx_layout::other: break;
    }
}
