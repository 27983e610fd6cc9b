/*
 * Moves the sink's block to the printer output and keeps the first failure with its errno.
 * sink_open comes first, then sink_begin before any row. After a failure, sends drop their bytes
 * until sink_open clears the flag.
 */
#include "pcl/sink.h"

#include <cerrno>

namespace {

bool stdio_write(void* ctx, const std::uint8_t* data, std::size_t n) {
    return std::fwrite(data, 1, n, static_cast<std::FILE*>(ctx)) == n;
}

bool stdio_flush(void* ctx) {
    auto* fp = static_cast<std::FILE*>(ctx);
    // fflush can succeed with nothing left to write after an earlier write failed; the stream's
    // error flag still tells.
    return std::fflush(fp) == 0 && !std::ferror(fp);
}

}  // namespace

printer_output stdio_output(std::FILE* fp) { return {fp, stdio_write, stdio_flush}; }

void sink_open(row_sink& s, const printer_output& out, int compression) {
    if (!s.block) s.block = std::make_unique_for_overwrite<std::uint8_t[]>(sink_block_size);
    s.out = out;
    s.failed = false;
    s.err = 0;
    s.p = s.block.get();
    coder_open(s.coder, compression, 0, 0);
}

void sink_begin(row_sink& s, int n, int dots, int room) {
    s.n = n;
    s.dots = dots;
    s.room = room > 0 ? room : n + sink_slack;
    s.cmd_len = std::snprintf(s.cmd, sizeof s.cmd, "%c*b%dW", pcl_esc, n);
    // sink_open had no row size to give the coder, so it is opened again here.
    if (s.coder.compression) coder_open(s.coder, s.coder.compression, n, s.room);
}

void sink_send(row_sink& s) {
    std::uint8_t* start = s.block.get();
    const auto n = static_cast<std::size_t>(s.p - start);
    // Rewound even after a failure, so that callers can go on filling the block without
    // overrunning it.
    s.p = start;
    if (s.failed || n == 0) return;
    if (!s.out.write(s.out.ctx, start, n)) {
        s.failed = true;
        s.err = errno;
    }
}

bool sink_flush(row_sink& s) {
    sink_send(s);
    if (!s.failed && s.out.flush && !s.out.flush(s.out.ctx)) {
        s.failed = true;
        s.err = errno;
    }
    return !s.failed;
}
