#include "pcx/pcx.h"

#include <cstring>

namespace {

std::int16_t le16(const std::uint8_t* p) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(p[0] | (p[1] << 8)));
}

}  // namespace

pcx_header decode_pcx_header(const std::uint8_t raw[pcx_header_size]) {
    pcx_header h{};
    h.manufacturer = raw[0];
    h.version = raw[1];
    h.encoding = raw[2];
    h.bits_per_pixel = raw[3];
    h.xmin = le16(raw + 4);
    h.ymin = le16(raw + 6);
    h.xmax = le16(raw + 8);
    h.ymax = le16(raw + 10);
    h.hdpi = le16(raw + 12);
    h.vdpi = le16(raw + 14);
    std::memcpy(h.colormap, raw + 16, sizeof h.colormap);
    h.reserved = raw[64];
    h.nplanes = raw[65];
    h.bytes_per_line = le16(raw + 66);
    h.palette_info = le16(raw + 68);
    h.hscreen_size = le16(raw + 70);
    h.vscreen_size = le16(raw + 72);
    std::memcpy(h.filler, raw + 74, sizeof h.filler);
    return h;
}

bool read_pcx_header(std::FILE* fp, pcx_header& h) {
    std::uint8_t raw[pcx_header_size];
    if (std::fread(raw, sizeof raw, 1, fp) != 1) return false;
    h = decode_pcx_header(raw);
    return true;
}

void pcx_reader_open(pcx_reader& r, std::FILE* fp, bool runs) {
    if (!r.buf) r.buf = std::make_unique_for_overwrite<std::uint8_t[]>(pcx_block_size);
    r.fp = fp;
    r.runs = runs;
    r.p = r.end = r.buf.get();
}

void pcx_refill(pcx_reader& r) {
    std::uint8_t* buf = r.buf.get();
    const std::size_t got = std::fread(buf, 1, pcx_block_size, r.fp);
    std::memset(buf + got, pcx_eof_byte, pcx_block_size - got);
    r.p = buf;
    r.end = buf + pcx_block_size;
}
