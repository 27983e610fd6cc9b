#include <algorithm>
#include <cstring>

#include "paths/paths.h"
#include "pcl/pcl.h"

void print_color_16(std::FILE* fp, const pcx_header& h) {
    const int rows = pcx_height(h);
    const int width = pcx_width(h);
    const int bpl = h.bytes_per_line;
    const int nplanes = h.nplanes;

    // The row's four plane lines as decoded, one after another, then one
    // line shared by the planes past the fourth, which carry no weight and
    // are never read. The lines of absent planes stay 0.
    const int kept = std::min(nplanes, 4);
    const std::size_t line_bytes = static_cast<std::size_t>(bpl);
    heap_buf<std::uint8_t> buf = heap_alloc<std::uint8_t>(5 * line_bytes + pcx_line_slack);
    if (!buf) fatal("OUT OF MEMORY in print_color_16");
    if (rows < 1 || bpl < 1 || nplanes < 1) return;
    std::uint8_t* planes = buf.get();
    std::memset(planes, 0, 4 * line_bytes);
    std::uint8_t* discard = planes + 4 * line_bytes;
    const int flip = invert ? 0xFF : 0x00;

    // Every row has the same byte count, so one command text serves them all.
    char cmd[pcl_cmd_size];
    const int cmd_len = format_transfer(cmd, (width + 7) / 8);

    static pcx_reader in;
    static raster_block out;
    pcx_reader_open(in, fp);
    raster_open(out);
    int plane = 0;  // plane lines of the row completed
    int r = 0;      // rows completed
    pcx_decode_lines(in, flip, bpl, planes, [&](std::uint8_t*) -> std::uint8_t* {
        if (++plane < nplanes) return plane < kept ? planes + plane * line_bytes : discard;
        raster_reserve(out, cmd_len + (width + 7) / 8 + 1);
        std::memcpy(out.p, cmd, static_cast<std::size_t>(cmd_len));
        out.p += cmd_len;
        dither_planes(out, planes, bpl, width, r & 7);
        plane = 0;
        if (++r == rows) return nullptr;
        return planes;
    });
    raster_send(out);
}
