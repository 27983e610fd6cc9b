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

    heap_buf<std::uint16_t> buf = heap_alloc<std::uint16_t>(static_cast<std::size_t>(bpl));
    if (!buf) fatal("OUT OF MEMORY in print_color_256");
    std::uint16_t* row_buf = buf.get();
    const std::uint16_t* map = color_map.get();
    const int flip = invert ? 0xFF : 0x00;

    int i = 0;  // entries of the current line filled
    int r = 0;  // rows completed
    while (r < rows) {
        pcx_run run = read_run(fp);
        const std::uint16_t c = map[run.val ^ flip];
        for (int n = run.len; n > 0 && r < rows; --n) {
            row_buf[i] = c;
            if (++i < bpl) continue;
            dither_row(row_buf, width, r & 7);
            i = 0;
            ++r;
        }
    }
}
