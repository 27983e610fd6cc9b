#include <bit>
#include <cerrno>
#include <cstring>

#include "paths/paths.h"
#include "paths/patterns.h"
#include "pcl/error.h"
#include "pcl/sink.h"

namespace {

// Decoding and dithering in one pass, with no row of indices: each run is
// merged into the row's dots where it lies, 64 pixels to a word, from the
// table of the row's phase (entry v: the dots of decoded byte v). Pixels
// past a run's end are taken again by the runs after it.
struct dot_line {
    row_sink& out;
    const index_patterns& patterns;
    int rows;
    int r = 0;  // rows completed
    const std::uint64_t* pat = patterns.of[0];
    const std::uint8_t (*rotated)[256] = patterns.rotated[0];
    std::uint8_t* row = nullptr;
    std::uint8_t* word_at = nullptr;
    std::uint64_t word = 0;  // the dots of the current 64 pixels
    int bit = 0;             // pixels of the word filled

    // Most significant bit first: bit 63 of a word is its leftmost pixel.
    static void put_word(std::uint8_t* at, std::uint64_t w) {
        for (int i = 0; i < 8; ++i) at[i] = static_cast<std::uint8_t>(w >> (56 - 8 * i));
    }
    void carry_word(std::uint64_t next) {
        put_word(word_at, word);
        word_at += 8;
        word = next;
        bit -= 64;
    }
    void start_row(unsigned v, int carry) {
        row = word_at = sink_row(out);
        word = pat[v];
        bit = carry;
    }
    void put(int, unsigned v, int n) {
        const std::uint64_t dots = pat[v];
        word ^= (word ^ dots) & (~std::uint64_t{0} >> bit);
        bit += n;
        if (bit >= 64) carry_word(dots);
    }
    // Eight single bytes, the bulk of a photograph: each gives the one dot
    // of its own pixel, which its entry of the rotated table holds in that
    // pixel's place among the eight.
    void put8(int, const std::uint8_t* p) {
        const std::uint8_t* rot = rotated[bit & 7];
        unsigned e = 0;
        for (int k = 0; k < 8; ++k) e |= rot[p[k]] & (0x80u >> k);
        const std::uint64_t eight = std::rotr(std::uint64_t{e} << 56, bit);
        const std::uint64_t mine = ~std::uint64_t{0} >> bit;
        word = (word & ~mine) | (eight & mine);
        bit += 8;
        if (bit >= 64) carry_word(eight);
    }
    // The line is full: its last word out, the row sent; the rest of the run
    // opens the next line with that row's pattern.
    bool line_full(int carry, unsigned v) {
        put_word(word_at, word);
        sink_put(out, row);
        if (++r == rows) return false;
        pat = patterns.of[r & 7];
        rotated = patterns.rotated[r & 7];
        start_row(v, carry);
        return true;
    }
};

}  // namespace

void print_index_rows(print_job& j, const pcx_header& h, const index_patterns& patterns) {
    const int rows = pcx_height(h);
    const int width = pcx_width(h);
    const int bpl = h.bytes_per_line;
    if (rows < 1 || bpl < 1) return;

    // Whole words are stored, so a row takes room for all of the line's
    // pixels, rounded up to a word, though only the width is sent.
    const int words = (bpl + 63) / 64;
    sink_begin(j.out, (width + 7) / 8, width, 8 * words + 8);
    pcx_reader_open(j.in, j.pcx_fp, h.encoding != 0);
    dot_line line{j.out, patterns, rows};
    line.start_row(0, 0);
    pcx_decode_items(j.in, bpl, line);
}

void print_color_256(print_job& j, const pcx_header& h) {
    std::FILE* fp = j.pcx_fp;

    heap_buf<std::uint8_t> palette = heap_alloc<std::uint8_t>(pcx_palette_size);
    if (!palette) fatal("OUT OF MEMORY in print_color_256");
    heap_buf<std::uint16_t> color_map = heap_alloc<std::uint16_t>(256);
    if (!color_map) fatal("OUT OF MEMORY in print_color_256");

    if (std::fseek(fp, -pcx_palette_size, SEEK_END) != 0) fatal("Error seeking to palette", errno, fault_on::image);
    if (std::fread(palette.get(), 3, 256, fp) != 256)
        fatal("Error reading palette", std::ferror(fp) ? errno : 0, fault_on::image);
    build_color_map(palette.get(), color_map.get());
    if (std::fseek(fp, pcx_header_size, SEEK_SET) != 0) fatal("Error seeking to image", errno, fault_on::image);

    // The pattern tables stand in for the row buffer; inversion and the
    // colour map are folded into them: pixel v takes color_map[255 − v].
    heap_buf<index_patterns> patterns = heap_alloc<index_patterns>(1);
    if (!patterns) fatal("OUT OF MEMORY in print_color_256");
    if (pcx_height(h) < 1 || h.bytes_per_line < 1) return;
    fill_index_patterns(patterns[0], dither_table, color_map.get(), j.invert ? 0xFF : 0x00);
    print_index_rows(j, h, patterns[0]);
}
