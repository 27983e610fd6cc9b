#include <bit>
#include <cstring>

#include "paths/paths.h"
#include "pcl/pcl.h"

void build_color_map(const std::uint8_t* palette, std::uint16_t* color_map) {
    auto dist = [palette](int a, int b) {
        const std::uint8_t* p = palette + 3 * a;
        const std::uint8_t* q = palette + 3 * b;
        long dr = p[0] - q[0], dg = p[1] - q[1], db = p[2] - q[2];
        return dr * dr + dg * dg + db * db;
    };
    for (int i = 0; i < 16; ++i) color_map[i] = static_cast<std::uint16_t>(i);
    for (int i = 16; i < 256; ++i) {
        int best = 0;
        long bestd = dist(0, i);
        for (int j = 1; j < 16; ++j) {
            long d = dist(j, i);
            if (d < bestd) {
                best = j;
                bestd = d;
            }
        }
        color_map[i] = static_cast<std::uint16_t>(best);
    }
}

void print_color_256(std::FILE* fp, const pcx_header& h) {
    const int rows = pcx_height(h);
    const int width = pcx_width(h);
    const int bpl = h.bytes_per_line;

    heap_buf<std::uint8_t> palette = heap_alloc<std::uint8_t>(pcx_palette_size);
    if (!palette) fatal("OUT OF MEMORY in print_color_256");
    heap_buf<std::uint16_t> color_map = heap_alloc<std::uint16_t>(256);
    if (!color_map) fatal("OUT OF MEMORY in print_color_256");

    if (std::fseek(fp, -pcx_palette_size, SEEK_END) != 0) fatal("Error seeking to palette");
    if (std::fread(palette.get(), 3, 256, fp) != 256) fatal("Error reading palette");
    build_color_map(palette.get(), color_map.get());
    if (std::fseek(fp, pcx_header_size, SEEK_SET) != 0) fatal("Error seeking to image");

    // Decoding and dithering in one pass, with no row of indices. On one
    // pattern row, the dots of a colour are its pattern byte repeated across
    // a 64-bit word, whatever the pixel's place, so a run is merged into the
    // row's dots as it is decoded. In place of the row buffer, one table per
    // pattern row: entry v is that word for decoded byte v. Rows are built
    // in the output block behind their transfer command; bits past the
    // width are decoded but not sent.
    heap_buf<std::uint64_t> buf = heap_alloc<std::uint64_t>(8 * 256);
    if (!buf) fatal("OUT OF MEMORY in print_color_256");
    if (rows < 1 || bpl < 1) return;
    std::uint64_t* patterns = buf.get();
    const int flip = invert ? 0xFF : 0x00;
    for (int phase = 0; phase < 8; ++phase)
        for (int v = 0; v < 256; ++v)
            patterns[256 * phase + v] = dither_table[color_map[v ^ flip]][phase] * 0x0101010101010101ull;
    const int words = (bpl + 63) / 64;

    char cmd[pcl_cmd_size];
    const int n = (width + 7) / 8;
    const int cmd_len = format_transfer(cmd, n);
    const std::uint8_t last_mask = static_cast<std::uint8_t>(0xFF00 >> (width & 7));

    static pcx_reader in;
    static raster_block out;
    pcx_reader_open(in, fp);
    raster_open(out);
    auto begin_row = [&] {
        raster_reserve(out, cmd_len + 8 * words + 8);
        std::memcpy(out.p, cmd, static_cast<std::size_t>(cmd_len));
        return out.p + cmd_len;
    };
    // Most significant bit first: bit 63 of a word is its leftmost pixel.
    auto put_word = [](std::uint8_t* at, std::uint64_t w) {
        for (int i = 0; i < 8; ++i) at[i] = static_cast<std::uint8_t>(w >> (56 - 8 * i));
    };

    const std::uint8_t* p = in.p;
    const std::uint8_t* end = in.end;
    unsigned state = 0;
    int r = 0;               // rows completed
    const std::uint64_t* pat = patterns;
    std::uint8_t* row = begin_row();
    std::uint8_t* word_at = row;
    std::uint64_t word = 0;  // the dots of the current 64 pixels
    int bit = 0;             // pixels of the word filled
    int x = 0;               // pixels of the line filled
    // One byte: its run merged into the dots, from the run's first pixel to
    // the word's end; pixels past the run's end are taken again by the runs
    // after it.
    auto take = [&](unsigned b) {
        const int len = pcx_byte_run(b, state);
        const std::uint64_t dots = pat[b];
        word ^= (word ^ dots) & (~std::uint64_t{0} >> bit);
        bit += len;
        x += len;
        if (bit >= 64) {
            put_word(word_at, word);
            word_at += 8;
            word = dots;
            bit -= 64;
        }
    };
    for (;;) {
        // The inner loop makes no calls, so that its state stays in registers.
        while (x < bpl) {
            if (end - p < 8) {
                if (p == end) {
                    in.p = p;
                    pcx_refill(in);
                    p = in.p;
                    end = in.end;
                    continue;
                }
                take(*p++);
                continue;
            }
            if (state == 0 && bpl - x >= 8 && pcx_eight_singles(p)) {
                // Eight single bytes, the bulk of a photograph: each gives
                // the one dot of its own pixel.
                const std::uint64_t first = std::uint64_t{1} << (63 - bit);
                std::uint64_t eight = 0;
                for (int j = 0; j < 8; ++j) eight |= pat[p[j]] & std::rotr(first, j);
                const std::uint64_t mine = ~std::uint64_t{0} >> bit;
                word = (word & ~mine) | (eight & mine);
                bit += 8;
                if (bit >= 64) {
                    put_word(word_at, word);
                    word_at += 8;
                    word = eight;
                    bit -= 64;
                }
                x += 8;
                p += 8;
                continue;
            }
            for (int k = 0; k < 8 && x < bpl; ++k) take(*p++);
        }
        const unsigned b = p[-1];
        while (x >= bpl) {
            // The line is full: its last word out, the row sent; the rest of
            // the run opens the next line with that row's pattern.
            put_word(word_at, word);
            if (width & 7) row[n - 1] &= last_mask;
            out.p = row + n;
            if (++r == rows) {
                raster_send(out);
                return;
            }
            x -= bpl;  // less than a word: a run is at most 63 bytes
            pat = patterns + 256 * (r & 7);
            row = begin_row();
            word_at = row;
            word = pat[b];
            bit = x;
        }
    }
}
