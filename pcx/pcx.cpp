#include "pcx/pcx.h"

#include <cstring>

namespace {

std::int16_t le16(const std::uint8_t* p) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(p[0] | (p[1] << 8)));
}

// The header's fields by offset, as the layout in pcx.h gives them.
struct byte_field {
    int at;
    std::uint8_t pcx_header::*field;
};
struct word_field {
    int at;
    std::int16_t pcx_header::*field;
};
constexpr byte_field byte_fields[] = {
    {0, &pcx_header::manufacturer},   {1, &pcx_header::version},   {2, &pcx_header::encoding},
    {3, &pcx_header::bits_per_pixel}, {64, &pcx_header::reserved}, {65, &pcx_header::nplanes},
};
constexpr word_field word_fields[] = {
    {4, &pcx_header::xmin},
    {6, &pcx_header::ymin},
    {8, &pcx_header::xmax},
    {10, &pcx_header::ymax},
    {12, &pcx_header::hdpi},
    {14, &pcx_header::vdpi},
    {66, &pcx_header::bytes_per_line},
    {68, &pcx_header::palette_info},
    {70, &pcx_header::hscreen_size},
    {72, &pcx_header::vscreen_size},
};

}  // namespace

pcx_header decode_pcx_header(const std::uint8_t raw[pcx_header_size]) {
    pcx_header h{};
    for (const auto& f : byte_fields) h.*f.field = raw[f.at];
    for (const auto& f : word_fields) h.*f.field = le16(raw + f.at);
    std::memcpy(h.colormap, raw + 16, sizeof h.colormap);
    std::memcpy(h.filler, raw + 74, sizeof h.filler);
    return h;
}

bool read_pcx_header(std::FILE* fp, pcx_header& h) {
    std::uint8_t raw[pcx_header_size];
    if (std::fread(raw, sizeof raw, 1, fp) != 1) return false;
    h = decode_pcx_header(raw);
    return true;
}

void pcx_reader_open(pcx_reader& r, std::FILE* fp, bool runs, bool avx2) {
    if (!r.buf) r.buf = std::make_unique_for_overwrite<std::uint8_t[]>(pcx_block_size);
    r.fp = fp;
    r.runs = runs;
    r.avx2 = avx2;
    // An empty block, whole, so that the decoder's mark a few bytes before
    // its end lies inside it.
    r.p = r.end = r.buf.get() + pcx_block_size;
}

void pcx_refill(pcx_reader& r) {
    std::uint8_t* buf = r.buf.get();
    const std::size_t got = std::fread(buf, 1, pcx_block_size, r.fp);
    std::memset(buf + got, pcx_eof_byte, pcx_block_size - got);
    r.p = buf;
    r.end = buf + pcx_block_size;
}

void pcx_decode_bytes_plain(pcx_reader& r, int len, int flip, std::uint8_t* first, pcx_line_step step, void* next) {
    pcx_decode_byte_lines(r, len, flip, first, [step, next](std::uint8_t* line) { return step(next, line); });
}
