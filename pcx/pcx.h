// PCX input: the header record, run-length decoding, the end-of-file rule.
//
// Header, 128 bytes at offset 0, 16-bit fields little-endian and signed:
//
//   off size field            off size field
//     0   1  manufacturer      16  48  colormap (16 × RGB)
//     1   1  version           64   1  reserved
//     2   1  encoding          65   1  nplanes
//     3   1  bits_per_pixel    66   2  bytes_per_line
//     4   2  xmin              68   2  palette_info
//     6   2  ymin              70   2  hscreen_size
//     8   2  xmax              72   2  vscreen_size
//    10   2  ymax              74  54  filler
//    12   2  hdpi
//    14   2  vdpi
//
// Width is xmax − xmin + 1, height ymax − ymin + 1. Only encoding,
// bits_per_pixel, the four bounds, nplanes and bytes_per_line are used; the
// rest is kept as read and never checked.
//
// Image data starts at offset 128. Decoded, it is one stream of bytes: each
// row, top first, is nplanes plane lines of bytes_per_line bytes, plane 0
// first. In a one-bit plane the most significant bit is the leftmost pixel;
// in an 8-bit image each byte is one pixel's palette index.
//
// Runs: a byte c with both top bits set (c & 0xC0 == 0xC0) is a run of
// c & 0x3F copies (0–63) of the byte after it; any other byte is itself, once.
// Runs ignore line and row ends. A run of length 0 still consumes its value.
// A file whose encoding byte is 0 holds no runs: every byte stands for itself.
//
// Every byte read past the end of the file counts as 0xFF, so a file that
// stops early decodes as runs of 63 × 0xFF and every image still comes to
// its last row.
//
// 256-colour palette: the last 768 bytes of the file, 256 × (red, green,
// blue), entry 0 first. The 0x0C marker byte before it is not checked.
//
// The colours of every layout as image viewers read them, marker checked,
// for tone printing: pcx/colors.h.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

constexpr int pcx_header_size = 128;
constexpr int pcx_palette_size = 768;
constexpr int pcx_max_run = 63;
constexpr int pcx_eof_byte = 0xFF;

struct pcx_header {
    std::uint8_t manufacturer;
    std::uint8_t version;
    std::uint8_t encoding;
    std::uint8_t bits_per_pixel;
    std::int16_t xmin, ymin, xmax, ymax;
    std::int16_t hdpi, vdpi;
    std::uint8_t colormap[48];
    std::uint8_t reserved;
    std::uint8_t nplanes;
    std::int16_t bytes_per_line;
    std::int16_t palette_info;
    std::int16_t hscreen_size, vscreen_size;
    std::uint8_t filler[54];
};

// Width and height in plain int: no 16-bit wrap-around for extreme bounds.
inline int pcx_width(const pcx_header& h) { return int{h.xmax} - int{h.xmin} + 1; }
inline int pcx_height(const pcx_header& h) { return int{h.ymax} - int{h.ymin} + 1; }

pcx_header decode_pcx_header(const std::uint8_t raw[pcx_header_size]);

// Reads one whole 128-byte record; false when the stream holds less.
bool read_pcx_header(std::FILE* fp, pcx_header& h);

// The job's reader: the image data taken from a block of the stream read
// ahead at a time, so that the decoding loop keeps its place in a register
// instead of calling into the stream for every byte. The stream is left up
// to one block past the last byte used.
constexpr int pcx_block_size = 1 << 16;

struct pcx_reader {
    std::FILE* fp = nullptr;
    const std::uint8_t* p = nullptr;
    const std::uint8_t* end = nullptr;
    bool runs = true;  // false: every byte is a single, whatever its top bits
    std::unique_ptr<std::uint8_t[]> buf;
};

// Starts reading `fp` at its current position. The block is taken from the
// heap once per job.
void pcx_reader_open(pcx_reader& r, std::FILE* fp, bool runs);

// Fills the block from the stream once every byte of it has been taken;
// what the file no longer holds reads as 0xFF, which is the end-of-file rule.
void pcx_refill(pcx_reader& r);

// Eight bytes read as one word, for a test that treats each byte alike: bit
// 7 of each byte that has both top bits set, the bytes that are run codes
// when read where a run's code or a single may stand.
inline std::uint64_t pcx_codes_of_eight(const std::uint8_t* p) {
    std::uint64_t w;
    std::memcpy(&w, p, sizeof w);
    return w & (w << 1) & 0x8080808080808080ull;
}

// The single bytes from p on, before the first code among `codes` (as
// pcx_codes_of_eight gives them for p), at most eight.
inline int pcx_singles_ahead(std::uint64_t codes) {
    if (!codes) return 8;
    if constexpr (std::endian::native == std::endian::little) return std::countr_zero(codes) >> 3;
    else return std::countl_zero(codes) >> 3;
}

// The one decoder: runs into lines of `len` bytes, handed to `line`, until
// it asks to stop. `line` takes the decoded bytes as
//
//   put(pos, v, n)      n copies (0–63) of byte v from position pos on; it
//                       may store up to pcx_line_slack bytes from pos, as
//                       the bytes past the run are taken again by later runs
//   put8(pos, p)        the eight single bytes at p, from position pos on
//   line_full(carry, v) the line is complete; the next one starts with
//                       `carry` bytes of value v (the rest of the last run,
//                       less than pcx_line_slack). Returns false to stop.
//
// A run that reaches past a line's end carries on in the next line, as runs
// ignore line ends; bytes of the last run beyond the last line are never
// handed out.
constexpr int pcx_line_slack = 64;
static_assert(pcx_line_slack > pcx_max_run);

template <bool Runs, class Line>
inline void pcx_decode_as(pcx_reader& r, int len, Line& line) {
    // The place in the block is held in locals, and the inner loop makes no
    // calls but the line's inlined ones, so it stays in registers: stores
    // into the lines could alias the reader. The loop branches on each code
    // or single, which real pages predict well, and takes eight singles, the
    // bulk of a photograph, in one step.
    const std::uint8_t* p = r.p;
    const std::uint8_t* end = r.end;
    const std::uint8_t* near_end = end - 8;
    int pos = 0;
    unsigned v = 0;  // the value of the last run handed out
    auto refill = [&] {
        r.p = p;
        pcx_refill(r);
        p = r.p;
        end = r.end;
        near_end = end - 8;
    };
    // Near the block's end a code byte's value may lie in the next block.
    auto take_near_end = [&] {
        if (p == end) refill();
        v = *p++;
        int n = 1;
        if (Runs && v >= 0xC0) {
            n = static_cast<int>(v & 0x3F);
            if (p == end) refill();
            v = *p++;
        }
        line.put(pos, v, n);
        pos += n;
    };
    // One code or single, its bytes known to be in the block.
    auto take = [&] {
        const unsigned b = p[0];
        if (b >= 0xC0) {
            v = p[1];
            const int n = static_cast<int>(b & 0x3F);
            line.put(pos, v, n);
            pos += n;
            p += 2;
        } else {
            v = b;
            line.put(pos, v, 1);
            pos += 1;
            p += 1;
        }
    };
    for (;;) {
        while (pos < len) {
            if (p > near_end) {
                take_near_end();
                continue;
            }
            // Far from the line's end, where no run of the next few can
            // reach it, four codes or singles (at most eight bytes, which
            // the block holds here) are taken with no test of the line or
            // the block between them; nearer, two.
            if (Runs && len - pos > 3 * pcx_max_run) {
                if (!pcx_codes_of_eight(p)) {
                    line.put8(pos, p);
                    v = p[7];
                    pos += 8;
                    p += 8;
                } else {
                    for (int i = 0; i < 4; ++i) take();
                }
                continue;
            }
            if (Runs && len - pos > pcx_max_run) {
                take();
                take();
                continue;
            }
            const unsigned b = p[0];
            if (Runs && b >= 0xC0) {
                v = p[1];
                const int n = static_cast<int>(b & 0x3F);
                line.put(pos, v, n);
                pos += n;
                p += 2;
                continue;
            }
            const std::uint64_t codes = Runs ? pcx_codes_of_eight(p) : 0;
            if (!codes && len - pos >= 8) {
                line.put8(pos, p);
                v = p[7];
                pos += 8;
                p += 8;
                continue;
            }
            // The singles before the next code byte, or the line's end, at
            // once: a stretch of text is classified once, not byte by byte.
            const int k = std::min(pcx_singles_ahead(codes), len - pos);
            for (int i = 0; i < k; ++i) line.put(pos + i, p[i], 1);
            v = p[k - 1];
            pos += k;
            p += k;
        }
        // The rest of the last run goes on in the next line.
        do {
            pos -= len;
            if (!line.line_full(pos, v)) {
                r.p = p;
                return;
            }
        } while (pos >= len);
    }
}

// The two encodings get a loop each, so that neither tests which it is for
// every byte.
template <class Line>
inline void pcx_decode(pcx_reader& r, int len, Line line) {
    if (r.runs) pcx_decode_as<true>(r, len, line);
    else pcx_decode_as<false>(r, len, line);
}

// Lines of decoded bytes as they stand, each XOR `flip`, into buffers the
// caller hands out: `next(line)` takes a full line and returns the next one
// to fill (with pcx_line_slack bytes of room past its end), or nullptr to
// stop.
// Sixteen copies of each byte value, so that a run is stored as one or four
// 16-byte copies; a second table holds them inverted, so that an inverted
// job looks up each value as it is read rather than XOR 0xFF first.
struct pcx_fill_table {
    std::uint8_t of[256][16];
};
constexpr pcx_fill_table make_pcx_fill_table(unsigned flip) {
    pcx_fill_table t{};
    for (unsigned v = 0; v < 256; ++v)
        for (auto& b : t.of[v]) b = static_cast<std::uint8_t>(v ^ flip);
    return t;
}
inline constexpr pcx_fill_table pcx_fill = make_pcx_fill_table(0x00);
inline constexpr pcx_fill_table pcx_fill_inverted = make_pcx_fill_table(0xFF);

// `Flip`: 0x00 or 0xFF, a job's inversion, built into the loop; 1: any
// other, taken from `flip`.
template <class Next, unsigned Flip>
struct pcx_byte_lines {
    std::uint8_t* dst;
    Next next;
    unsigned flip;  // with Flip 1 only
    std::uint64_t flip8;

    void put(int pos, unsigned v, int n) {
        std::uint8_t* at = dst + pos;
        const std::uint8_t* f = Flip == 0xFF ? pcx_fill_inverted.of[v] : pcx_fill.of[Flip == 1 ? v ^ flip : v];
        std::memcpy(at, f, 16);
        if (n > 16)
            for (int i = 16; i < pcx_line_slack; i += 16) std::memcpy(at + i, f, 16);
    }
    void put8(int pos, const std::uint8_t* p) {
        std::uint64_t w;
        std::memcpy(&w, p, sizeof w);
        w ^= Flip == 1 ? flip8 : std::uint64_t{Flip} * 0x0101010101010101ull;
        std::memcpy(dst + pos, &w, sizeof w);
    }
    bool line_full(int carry, unsigned v) {
        dst = next(dst);
        if (!dst) return false;
        put(0, v, carry);
        return true;
    }
};

// Decodes lines of `len` bytes into the buffers `next` hands out, starting
// with `first`. It is kept a call of its own, so that the caller's state
// leaves the decoding loop its registers.
template <class Next>
[[gnu::noinline]] void pcx_decode_bytes(pcx_reader& r, int len, int flip, std::uint8_t* first, Next next) {
    const unsigned f = static_cast<unsigned>(flip & 0xFF);
    if (f == 0x00) return pcx_decode(r, len, pcx_byte_lines<Next, 0x00>{first, next, 0, 0});
    if (f == 0xFF) return pcx_decode(r, len, pcx_byte_lines<Next, 0xFF>{first, next, 0, 0});
    pcx_decode(r, len, pcx_byte_lines<Next, 1>{first, next, f, std::uint64_t{f} * 0x0101010101010101ull});
}
