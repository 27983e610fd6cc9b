#include <algorithm>
#include <cstring>

#include "paths/paths.h"
#include "paths/patterns.h"
#include "pcl/error.h"
#include "pcl/sink.h"

void print_plane_rows(print_job& j, const pcx_header& h, const plane_patterns& pat, int flip, const char* oom) {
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
    if (rows < 1 || bpl < 1 || nplanes < 1) return;
    std::uint8_t* planes = buf.get();
    std::memset(planes, 0, 4 * line_bytes);
    std::uint8_t* discard = planes + 4 * line_bytes;

    const dither_planes_kernel dither = pick_dither_planes();
    row_sink& out = j.out;
    sink_begin(out, (width + 7) / 8, width);
    pcx_reader_open(j.in, j.pcx_fp, h.encoding != 0, avx2_kernels_chosen());
    int plane = 0;  // plane lines of the row completed
    int r = 0;      // rows completed
    pcx_decode_bytes(j.in, bpl, flip, planes, [&](std::uint8_t*) -> std::uint8_t* {
        if (++plane < nplanes) return plane < kept ? planes + static_cast<std::size_t>(plane) * line_bytes : discard;
        std::uint8_t* row = sink_row(out);
        dither(row, planes, bpl, width, pat.of[r & 7]);
        sink_put(out, row);
        plane = 0;
        if (++r == rows) return nullptr;
        return planes;
    });
}

void print_color_16(print_job& j, const pcx_header& h) {
    plane_patterns pat;
    fill_plane_patterns(pat, dither_table);
    print_plane_rows(j, h, pat, j.invert ? 0xFF : 0x00, "OUT OF MEMORY in print_color_16");
}
