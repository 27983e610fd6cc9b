#include <cstring>

#include "paths/paths.h"
#include "pcl/pcl.h"

void print_color_16(std::FILE* fp, const pcx_header& h) {
    const int rows = pcx_height(h);
    const int width = pcx_width(h);
    const int bpl = h.bytes_per_line;
    const int nplanes = h.nplanes;
    const std::size_t row_bytes = static_cast<std::size_t>(bpl) * 8 * sizeof(std::uint16_t);

    heap_buf<std::uint16_t> buf = heap_alloc<std::uint16_t>(row_bytes / sizeof(std::uint16_t));
    if (!buf) fatal("OUT OF MEMORY in print_color_16");
    std::uint16_t* row_buf = buf.get();
    std::memset(row_buf, 0, row_bytes);
    const int flip = invert ? 0xFF : 0x00;

    int h_pos = 0;    // pixel position within the plane line
    int k = 0;        // bytes of the plane line decoded
    int plane = 0;    // plane lines of the row completed
    int weight = 8;   // plane 0 is the high bit of the index
    int r = 0;        // rows completed
    while (r < rows) {
        pcx_run run = read_run(fp);
        const int v = run.val ^ flip;
        for (int n = run.len; n > 0 && r < rows; --n) {
            std::uint16_t* px = row_buf + h_pos;
            for (int b = 0; b < 8; ++b)
                if (v & (0x80 >> b)) px[b] |= static_cast<std::uint16_t>(weight);
            h_pos += 8;
            if (++k < bpl) continue;
            k = 0;
            h_pos = 0;
            weight >>= 1;
            if (++plane < nplanes) continue;
            dither_row(row_buf, width, r & 7);
            std::memset(row_buf, 0, row_bytes);
            plane = 0;
            weight = 8;
            ++r;
        }
    }
}
