#include <cstring>

#include "paths/paths.h"
#include "pcl/pcl.h"

int invert = 0;

void print_mono(std::FILE* fp, const pcx_header& h) {
    const int rows = pcx_height(h);
    const int width = pcx_width(h);
    const int bpl = h.bytes_per_line;
    // Bytes 0 .. whole-1 lie inside the image; byte `whole` holds the last
    // (width & 7) pixels when the width is not a multiple of 8; the rest is
    // line padding and goes out as 0.
    const int whole = width >> 3;
    const int edge_mask = 0xFF ^ (0xFF >> (width & 7));
    const int flip = invert ? 0xFF : 0x00;

    if (rows < 1 || bpl < 1) return;

    char cmd[pcl_cmd_size];
    const int cmd_len = format_transfer(cmd, bpl);

    // Each row is decoded straight into the output block, behind its
    // transfer command: the block is the only buffer, the same for every
    // image size.
    static pcx_reader in;
    static raster_block out;
    pcx_reader_open(in, fp);
    raster_open(out);
    auto begin_row = [&] {
        raster_reserve(out, cmd_len + bpl + pcx_line_slack);
        std::memcpy(out.p, cmd, static_cast<std::size_t>(cmd_len));
        out.p += cmd_len;
        return out.p;
    };

    int r = 0;  // rows completed
    pcx_decode_lines(in, flip, bpl, begin_row(), [&](std::uint8_t* row) -> std::uint8_t* {
        if (whole < bpl) {
            row[whole] &= static_cast<std::uint8_t>(edge_mask);
            std::memset(row + whole + 1, 0, static_cast<std::size_t>(bpl - whole - 1));
        }
        out.p = row + bpl;
        if (++r == rows) return nullptr;
        return begin_row();
    });
    raster_send(out);
}
