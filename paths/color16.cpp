#include <algorithm>
#include <cstring>

#include "paths/routines.h"

void print_plane_rows(print_job& j, const pcx_header& h, const plane_patterns& pat, unsigned flip, const char* oom) {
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
    if (!buf) fatal(oom);
    std::uint8_t* planes = buf.get();
    std::memset(planes, 0, 4 * line_bytes);
    std::uint8_t* discard = planes + 4 * line_bytes;

    stage_begin(j, (width + 7) / 8, width);
    pcx_reader_open(j.in, j.pcx_fp, h.encoding != 0, j.data_limit());
    int plane = 0;  // plane lines of the row completed
    int r = 0;      // rows completed
    pcx_decode_bytes(j.in, bpl, flip, j.avx2(), planes, [&](std::uint8_t*) -> std::uint8_t* {
        if (++plane < nplanes) return plane < kept ? planes + static_cast<std::size_t>(plane) * line_bytes : discard;
        std::uint8_t* row = stage_row(j);
        dither_planes(row, planes, bpl, width, pat.of[r & 7]);
        stage_put(j, row);
        plane = 0;
        if (++r == rows) return nullptr;
        return planes;
    });
}

void print_color_16(print_job& j, const pcx_header& h) {
    plane_patterns pat;
    fill_plane_patterns(pat, dither_table);
    print_plane_rows(j, h, pat, j.flip(), "OUT OF MEMORY in print_color_16");
}
