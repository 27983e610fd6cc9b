#include "paths/routines.h"

void print_mono(print_job& j, const pcx_header& h) {
    const int rows = pcx_height(h);

    // Each row is decoded straight into the stage's room for it: the decoded
    // bytes are the dots, and bits past the width go out as 0.
    stage_begin(j, h.bytes_per_line, pcx_width(h));
    pcx_reader_open(j.in, j.pcx_fp, h.encoding != 0, j.data_limit());
    int r = 0;  // rows completed
    pcx_decode_bytes(j.in, h.bytes_per_line, j.flip(), j.avx2(), stage_row(j), [&](std::uint8_t* row) -> std::uint8_t* {
        stage_put(j, row);
        if (++r == rows) return nullptr;
        return stage_row(j);
    });
}
