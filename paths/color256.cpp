#include <bit>
#include <cerrno>
#include <cstring>

#include "paths/routines.h"
#include "pcx/decode.h"

namespace {

// Decoding and dithering in one pass, with no row of indices: each run is
// merged into the row's dots where it lies, 64 pixels to a word, from the
// table of the row's phase (entry v: the dots of decoded byte v). Pixels
// past a run's end are taken again by the runs after it.
struct dot_line {
    print_job& job;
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
        row = word_at = stage_row(job);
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
        stage_put(job, row);
        if (++r == rows) return false;
        pat = patterns.of[r & 7];
        rotated = patterns.rotated[r & 7];
        start_row(v, carry);
        return true;
    }
};

}  // namespace

void print_index_rows(print_job& j, const pcx_header& h, const index_patterns& patterns) {
    const int width = pcx_width(h);
    const int bpl = h.bytes_per_line;

    // Whole words are stored, so a row takes room for all of the line's
    // pixels, rounded up to a word, though only the width is sent.
    const int words = (bpl + 63) / 64;
    stage_begin(j, (width + 7) / 8, width, 8 * words + 8);
    pcx_reader_open(j.in, j.pcx_fp, h.encoding != 0, j.data_limit());
    dot_line line{j, patterns, pcx_height(h)};
    line.start_row(0, 0);
    pcx_decode(j.in, bpl, line);
}

void read_job_palette(print_job& j, pcx_palette_tail& tail, bool tone) {
    int err = 0;
    switch (read_pcx_palette(j.pcx_fp, j.image_start, j.image_end, tail, err)) {
    case pcx_palette_read::ok: break;
    case pcx_palette_read::no_room:
        // The seek to a palette before the file's start is what fails.
        if (!tone) fatal("Error seeking to palette", EINVAL, fault_on::image);
        tail.marker = 0;
        break;
    case pcx_palette_read::cannot_seek: fatal("Error seeking to palette", err, fault_on::image);
    case pcx_palette_read::cannot_read:
        if (!tone) fatal("Error reading palette", err, fault_on::image);
        tail.marker = 0;
        break;
    }
    if (std::fseek(j.pcx_fp, j.image_start + pcx_header_size, SEEK_SET) != 0)
        fatal("Error seeking to image", errno, fault_on::image);
}

void print_color_256(print_job& j, const pcx_header& h) {
    heap_buf<pcx_palette_tail> palette = heap_alloc<pcx_palette_tail>(1);
    if (!palette) fatal("OUT OF MEMORY in print_color_256");
    heap_buf<std::uint16_t> color_map = heap_alloc<std::uint16_t>(256);
    if (!color_map) fatal("OUT OF MEMORY in print_color_256");
    read_job_palette(j, palette[0], false);
    build_color_map(palette[0].rgb, color_map.get());

    // The pattern tables stand in for the row buffer; inversion and the
    // colour map are folded into them: pixel v takes color_map[255 − v].
    heap_buf<index_patterns> patterns = heap_alloc<index_patterns>(1);
    if (!patterns) fatal("OUT OF MEMORY in print_color_256");
    fill_index_patterns(patterns[0], dither_table, color_map.get(), j.flip());
    print_index_rows(j, h, patterns[0]);
}
