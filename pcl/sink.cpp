#include "pcl/sink.h"

void sink_open(row_sink& s, std::FILE* fp, int compression) {
    if (!s.block) s.block = std::make_unique_for_overwrite<std::uint8_t[]>(sink_block_size);
    s.fp = fp;
    s.p = s.block.get();
    coder_open(s.coder, compression, 0, 0);
}

void sink_begin(row_sink& s, int n, int dots, int room) {
    s.n = n;
    s.dots = dots;
    s.room = room > 0 ? room : n + sink_slack;
    s.cmd_len = std::snprintf(s.cmd, sizeof s.cmd, "%c*b%dW", pcl_esc, n);
    if (s.coder.compression) coder_open(s.coder, s.coder.compression, n, s.room);
}
