#include "paths/paths.h"
#include "paths/patterns.h"
#include "pcl/sink.h"

void print_mono(print_job& j, const pcx_header& h) {
    const int rows = pcx_height(h);
    const int bpl = h.bytes_per_line;
    if (rows < 1 || bpl < 1) return;

    // Each row is decoded straight into the sink's room for it: the decoded
    // bytes are the raster bytes, and bits past the width go out as 0.
    row_sink& out = j.out;
    sink_begin(out, bpl, pcx_width(h));
    pcx_reader_open(j.in, j.pcx_fp, h.encoding != 0, avx2_kernels_chosen());
    int r = 0;  // rows completed
    pcx_decode_bytes(j.in, bpl, j.invert ? 0xFF : 0x00, sink_row(out), [&](std::uint8_t* row) -> std::uint8_t* {
        sink_put(out, row);
        if (++r == rows) return nullptr;
        return sink_row(out);
    });
}
