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
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__AVX2__)
#include <immintrin.h>
#endif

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
    bool runs = true;   // false: every byte is a single, whatever its top bits
    bool avx2 = false;  // byte lines are decoded by pcx_decode_bytes_avx2
    std::unique_ptr<std::uint8_t[]> buf;
};

// Starts reading `fp` at its current position. The block is taken from the
// heap once per job. `avx2` only where the processor has AVX2 and BMI2.
void pcx_reader_open(pcx_reader& r, std::FILE* fp, bool runs, bool avx2 = false);

// Fills the block from the stream once every byte of it has been taken;
// what the file no longer holds reads as 0xFF, which is the end-of-file rule.
void pcx_refill(pcx_reader& r);

// The decoder reads the block 64 bytes at a time, a window, and finds the
// codes and singles that start in it at once rather than one after
// another.
//
// A byte below 0xC0 is a single or a code's value, and either way the byte
// after it starts the next one. So only stretches of bytes of 0xC0 and over
// are in doubt, and each such stretch alternates code, value, code, value
// from its first byte: the codes are the bytes an even distance from the
// stretch's start. The window starts with a code or a single.
constexpr int pcx_window = 64;

// What is read from a window's start: the window, and the value of a code
// in its last byte.
constexpr int pcx_window_reach = pcx_window + 1;

// A window's codes and singles, by the byte each starts at.
struct pcx_window_items {
    std::uint64_t codes;   // bit i: a code starts at byte i
    std::uint64_t starts;  // bit i: a code or a single starts at byte i
    std::uint64_t eights;  // bit i: bytes i to i + 7 are eight singles
    alignas(32) std::uint8_t value[pcx_window];
    alignas(32) std::uint8_t count[pcx_window];  // 1 for a single
};

// The decoder's code below is built for the plain processor and once more,
// in pcx/decode_avx2.cpp, for AVX2. Each build has a namespace of its own,
// so that no copy built for AVX2 can stand in for a plain one at link time.
#if defined(__AVX2__)
#define PCX_ISA avx2
#else
#define PCX_ISA plain
#endif
inline namespace PCX_ISA {

// The next byte from p, the next block read once this one is used up; p
// and end are the caller's copies of the reader's place.
inline unsigned pcx_take_byte(pcx_reader& r, const std::uint8_t*& p, const std::uint8_t*& end) {
    if (p == end) {
        r.p = p;
        pcx_refill(r);
        p = r.p;
        end = r.end;
    }
    return *p++;
}

// `high`, bit i: byte i is 0xC0 or over. Returns bit i: byte i is a code.
inline std::uint64_t pcx_code_starts(std::uint64_t high) {
    constexpr std::uint64_t even = 0x5555555555555555ull;
    // Adding a stretch's first bit carries through the whole stretch and
    // clears it, which picks out the stretches that start at even bytes.
    const std::uint64_t even_starts = high & ~(high << 1) & even;
    const std::uint64_t from_even = high & ~(high + even_starts);
    return (from_even & even) | (high & ~from_even & ~even);
}

inline void pcx_find_items(pcx_window_items& w, std::uint64_t high) {
    w.codes = pcx_code_starts(high);
    w.starts = ~(w.codes << 1);
    std::uint64_t e = w.starts & ~w.codes;
    e &= e >> 1;
    e &= e >> 2;
    e &= e >> 4;
    w.eights = e;
}

// Byte by byte, for any processor.
inline void pcx_scan_window_plain(const std::uint8_t* p, pcx_window_items& w) {
    std::uint64_t high = 0;
    for (int i = 0; i < pcx_window; ++i) high |= std::uint64_t{p[i] >= 0xC0} << i;
    pcx_find_items(w, high);
    for (int i = 0; i < pcx_window; ++i) {
        const bool code = (w.codes >> i) & 1;
        w.value[i] = p[i + code];
        w.count[i] = static_cast<std::uint8_t>(code ? p[i] & 0x3F : 1);
    }
}

#if defined(__AVX2__)
// The low 32 bits of m spread to 32 bytes of 0x00 or 0xFF.
inline __m256i pcx_spread32(std::uint32_t m) {
    const __m256i byte_of = _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1,  //
                                             2, 2, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3);
    const __m256i bit = _mm256_set1_epi64x(static_cast<long long>(0x8040201008040201ull));
    const __m256i c = _mm256_shuffle_epi8(_mm256_set1_epi32(static_cast<int>(m)), byte_of);
    return _mm256_cmpeq_epi8(_mm256_and_si256(c, bit), bit);
}

// The window in two 32-byte vectors: the sign of each byte once bit 6 is
// moved up to bit 7 marks 0xC0 and over, and blends pick each code's value
// and count.
inline void pcx_scan_window(const std::uint8_t* p, pcx_window_items& w) {
    __m256i x[2];
    std::uint64_t high = 0;
    for (int k = 0; k < 2; ++k) {
        x[k] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 * k));
        const auto m =
            static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_and_si256(x[k], _mm256_slli_epi16(x[k], 1))));
        high |= std::uint64_t{m} << (32 * k);
    }
    pcx_find_items(w, high);
    const __m256i low6 = _mm256_set1_epi8(0x3F);
    const __m256i one = _mm256_set1_epi8(1);
    for (int k = 0; k < 2; ++k) {
        const __m256i c = pcx_spread32(static_cast<std::uint32_t>(w.codes >> (32 * k)));
        const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 * k + 1));
        _mm256_store_si256(reinterpret_cast<__m256i*>(w.value + 32 * k), _mm256_blendv_epi8(x[k], next, c));
        _mm256_store_si256(reinterpret_cast<__m256i*>(w.count + 32 * k),
                           _mm256_blendv_epi8(one, _mm256_and_si256(x[k], low6), c));
    }
}
#elif defined(__SSE2__)
// The low sixteen bits of m spread to sixteen bytes of 0x00 or 0xFF.
inline __m128i pcx_spread16(unsigned m) {
    const __m128i bit = _mm_set1_epi64x(static_cast<long long>(0x8040201008040201ull));
    __m128i c = _mm_cvtsi32_si128(static_cast<int>(m & 0xFFFF));
    c = _mm_unpacklo_epi8(c, c);
    c = _mm_unpacklo_epi16(c, c);
    c = _mm_unpacklo_epi32(c, c);
    return _mm_cmpeq_epi8(_mm_and_si128(c, bit), bit);
}

inline void pcx_scan_window(const std::uint8_t* p, pcx_window_items& w) {
    __m128i x[4];
    std::uint64_t high = 0;
    for (int k = 0; k < 4; ++k) {
        x[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
        // Bit 6 moved up to bit 7 and both taken: the sign of each byte.
        const auto m = static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(x[k], _mm_slli_epi16(x[k], 1))));
        high |= std::uint64_t{m} << (16 * k);
    }
    pcx_find_items(w, high);
    const __m128i low6 = _mm_set1_epi8(0x3F);
    const __m128i one = _mm_set1_epi8(1);
    for (int k = 0; k < 4; ++k) {
        const __m128i c = pcx_spread16(static_cast<unsigned>(w.codes >> (16 * k)));
        const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k + 1));
        const __m128i value = _mm_xor_si128(x[k], _mm_and_si128(c, _mm_xor_si128(x[k], next)));
        const __m128i count = _mm_or_si128(_mm_and_si128(c, _mm_and_si128(x[k], low6)), _mm_andnot_si128(c, one));
        _mm_store_si128(reinterpret_cast<__m128i*>(w.value + 16 * k), value);
        _mm_store_si128(reinterpret_cast<__m128i*>(w.count + 16 * k), count);
    }
}
#else
inline void pcx_scan_window(const std::uint8_t* p, pcx_window_items& w) { pcx_scan_window_plain(p, w); }
#endif

// The one decoder: runs into lines of `len` bytes, handed to `line`, until
// it asks to stop. `line` takes the decoded bytes as
//
//   put(pos, v, n)      n copies (0–63) of byte v from position pos on
//   put8(pos, p)        the eight single bytes at p, from position pos on,
//                       within the line
//   line_full(carry, v) the line is complete; the next one starts with
//                       `carry` bytes of value v (the rest of the last run,
//                       less than pcx_line_slack; v is any value when carry
//                       is 0). Returns false to stop.
//
// Each may store up to pcx_line_slack bytes from pos whatever it puts, as
// the bytes past what it puts are taken again by what follows. A run that
// reaches past a line's end carries on in the next line, as runs ignore
// line ends; bytes of the last run beyond the last line are never handed
// out.
constexpr int pcx_line_slack = 64;
static_assert(pcx_line_slack > pcx_max_run);

template <class Line>
inline void pcx_decode_runs(pcx_reader& r, int line_len, Line& line) {
    // The place in the block is held in locals, and the inner loop makes no
    // calls but the line's inlined ones (and, at a line's end, whatever its
    // line_full calls), so it stays in registers: stores into the lines
    // could alias the reader.
    //
    // Codes and singles follow each other with no pattern a branch could
    // learn, so the loop does not branch on which a byte is: each code or
    // single of a window is taken in the same steps, its place found from a
    // bitmask rather than from the one before it. Eight singles in a row,
    // the bulk of a photograph, go out in one step.
    const std::uint8_t* p = r.p;
    const std::uint8_t* end = r.end;
    // Positions as wide as an address, so that none is widened per item.
    const std::ptrdiff_t len = line_len;
    std::ptrdiff_t pos = 0;
    unsigned v = 0;  // the value carried into the next line
    // A window's codes and singles; true when the line asks to stop.
    auto take_items = [&](const pcx_window_items& w, auto eights) {
        for (std::uint64_t left = w.starts; left;) {
            const auto i = static_cast<unsigned>(std::countr_zero(left));
            std::ptrdiff_t n;
            if (eights && ((w.eights >> i) & 1) && len - pos >= 8) {
                line.put8(pos, p + i);
                n = 8;
                left &= ~(std::uint64_t{0xFF} << i);
            } else {
                n = w.count[i];
                line.put(pos, w.value[i], n);
                left &= left - 1;
            }
            pos += n;
            if (pos >= len) [[unlikely]] {
                // The rest of the last run goes on in the next line. Eight
                // singles end within the line, so what carries on is a
                // code's: its value is looked up only here.
                v = w.value[i];
                do {
                    pos -= len;
                    if (!line.line_full(pos, v)) {
                        r.p = p + (left ? std::countr_zero(left) : pcx_window + static_cast<int>(w.codes >> 63));
                        return true;
                    }
                } while (pos >= len);
            }
        }
        return false;
    };
    for (;;) {
        while (end - p >= pcx_window_reach) {
            pcx_window_items w;
            pcx_scan_window(p, w);
            // A window with no eight singles in it, most of a page that is
            // not a photograph, takes its codes and singles without asking.
            const bool done = w.eights ? take_items(w, std::true_type{}) : take_items(w, std::false_type{});
            if (done) return;
            p += pcx_window + static_cast<int>(w.codes >> 63);
        }
        // Near the block's end a code byte's value may lie in the next block.
        v = pcx_take_byte(r, p, end);
        std::ptrdiff_t n = 1;
        if (v >= 0xC0) {
            n = v & 0x3F;
            v = pcx_take_byte(r, p, end);
        }
        line.put(pos, v, n);
        pos += n;
        while (pos >= len) {
            pos -= len;
            if (!line.line_full(pos, v)) {
                r.p = p;
                return;
            }
        }
    }
}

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

// The decoder's other loop, for lines that take eight singles at once far
// more cheaply than one by one (the 256-colour routine's dots, where each
// pixel is a table lookup): it branches on each code or single, and takes
// eight singles wherever the next eight bytes hold no code, which on
// photographs, long stretches of singles, the branches predict well.
template <class Line>
inline void pcx_decode_items_runs(pcx_reader& r, int len, Line& line) {
    // The place in the block is held in locals, and the inner loop makes no
    // calls but the line's inlined ones, so it stays in registers: stores
    // into the lines could alias the reader.
    const std::uint8_t* p = r.p;
    const std::uint8_t* end = r.end;
    const std::uint8_t* near_end = end - 8;
    int pos = 0;
    unsigned v = 0;  // the value of the last run handed out
    // Near the block's end a code byte's value may lie in the next block.
    auto take_near_end = [&] {
        v = pcx_take_byte(r, p, end);
        int n = 1;
        if (v >= 0xC0) {
            n = static_cast<int>(v & 0x3F);
            v = pcx_take_byte(r, p, end);
        }
        near_end = end - 8;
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
            if (len - pos > 3 * pcx_max_run) {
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
            if (len - pos > pcx_max_run) {
                take();
                take();
                continue;
            }
            if (p[0] >= 0xC0) {
                take();
                continue;
            }
            const std::uint64_t codes = pcx_codes_of_eight(p);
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

// Encoding 0: every byte a single, eight at a step.
template <class Line>
inline void pcx_decode_singles(pcx_reader& r, int len, Line& line) {
    const std::uint8_t* p = r.p;
    const std::uint8_t* end = r.end;
    int pos = 0;
    for (;;) {
        while (pos < len) {
            if (end - p < 8 || len - pos < 8) {
                line.put(pos, pcx_take_byte(r, p, end), 1);
                pos += 1;
                continue;
            }
            line.put8(pos, p);
            pos += 8;
            p += 8;
        }
        pos = 0;
        if (!line.line_full(0, p[-1])) {
            r.p = p;
            return;
        }
    }
}

// The two encodings get a loop each, so that neither tests which it is for
// every byte.
template <class Line>
inline void pcx_decode(pcx_reader& r, int len, Line line) {
    if (r.runs) pcx_decode_runs(r, len, line);
    else pcx_decode_singles(r, len, line);
}
template <class Line>
inline void pcx_decode_items(pcx_reader& r, int len, Line line) {
    if (r.runs) pcx_decode_items_runs(r, len, line);
    else pcx_decode_singles(r, len, line);
}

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

// Lines of decoded bytes as they stand, each XOR `flip`, into buffers the
// caller hands out: `next(line)` takes a full line and returns the next one
// to fill (with pcx_line_slack bytes of room past its end), or nullptr to
// stop. `Flip`: 0x00 or 0xFF, a job's inversion, built into the loop; 1: any
// other, taken from `flip`.
template <class Next, unsigned Flip>
struct pcx_byte_lines {
    std::uint8_t* dst;
    Next next;
    unsigned flip;  // with Flip 1 only
    std::uint64_t flip8;

    void put(std::ptrdiff_t pos, unsigned v, std::ptrdiff_t n) {
        std::uint8_t* at = dst + pos;
#if defined(__AVX2__)
        // All the slack, whatever the run's length: two stores cost less
        // than a branch on it that paper and picture keep missing.
        (void)n;
        const __m256i f = _mm256_xor_si256(_mm256_set1_epi8(static_cast<char>(v)),
                                           _mm256_set1_epi8(static_cast<char>(Flip == 1 ? flip : Flip)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(at), f);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(at + 32), f);
        static_assert(pcx_line_slack == 64);
#else
        const std::uint8_t* f = Flip == 0xFF ? pcx_fill_inverted.of[v] : pcx_fill.of[Flip == 1 ? v ^ flip : v];
        std::memcpy(at, f, 16);
        if (n > 16)
            for (int i = 16; i < pcx_line_slack; i += 16) std::memcpy(at + i, f, 16);
#endif
    }
    void put8(std::ptrdiff_t pos, const std::uint8_t* p) {
        std::uint64_t w;
        std::memcpy(&w, p, sizeof w);
        w ^= Flip == 1 ? flip8 : std::uint64_t{Flip} * 0x0101010101010101ull;
        std::memcpy(dst + pos, &w, sizeof w);
    }
    bool line_full(std::ptrdiff_t carry, unsigned v) {
        dst = next(dst);
        if (!dst) return false;
        put(0, v, carry);
        return true;
    }
};

// The decoder of byte lines for any `next`, each build's own copy: the
// callers go through pcx_decode_bytes below.
template <class Next>
void pcx_decode_byte_lines(pcx_reader& r, int len, int flip, std::uint8_t* first, Next next) {
    const unsigned f = static_cast<unsigned>(flip & 0xFF);
    if (f == 0x00) return pcx_decode(r, len, pcx_byte_lines<Next, 0x00>{first, next, 0, 0});
    if (f == 0xFF) return pcx_decode(r, len, pcx_byte_lines<Next, 0xFF>{first, next, 0, 0});
    pcx_decode(r, len, pcx_byte_lines<Next, 1>{first, next, f, std::uint64_t{f} * 0x0101010101010101ull});
}

}  // namespace PCX_ISA

// The two builds of the decoder of byte lines, pcx/pcx.cpp's for any
// processor and pcx/decode_avx2.cpp's, each compiled once for every routine:
// a routine's `next` is called through `step`, once a line.
using pcx_line_step = std::uint8_t* (*)(void* next, std::uint8_t* line);
void pcx_decode_bytes_plain(pcx_reader& r, int len, int flip, std::uint8_t* first, pcx_line_step step, void* next);
#if defined(DOTJOB_AVX2)
void pcx_decode_bytes_avx2(pcx_reader& r, int len, int flip, std::uint8_t* first, pcx_line_step step, void* next);
// The AVX2 build's window scan.
void pcx_scan_window_avx2(const std::uint8_t* p, pcx_window_items& w);
#endif

// Decodes lines of `len` bytes, each XOR `flip`, into the buffers `next`
// hands out, starting with `first`, in the build the reader was opened for.
template <class Next>
void pcx_decode_bytes(pcx_reader& r, int len, int flip, std::uint8_t* first, Next next) {
    const pcx_line_step step = [](void* n, std::uint8_t* line) { return (*static_cast<Next*>(n))(line); };
#if defined(DOTJOB_AVX2)
    if (r.avx2) return pcx_decode_bytes_avx2(r, len, flip, first, step, &next);
#endif
    pcx_decode_bytes_plain(r, len, flip, first, step, &next);
}
