#include "pcx/pcx.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "pcx/decode.h"

#if defined(DOTJOB_VECTOR)
#include <immintrin.h>
#endif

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

namespace {

constexpr std::uint32_t dcx_magic = 987654321;

std::uint32_t le32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

}  // namespace

bool is_dcx(const std::uint8_t lead[4]) { return le32(lead) == dcx_magic; }

bool read_dcx_pages(std::FILE* fp, dcx_page pages[dcx_max_pages], int& count) {
    count = 0;
    long size = 0;
    if (std::fseek(fp, 0, SEEK_END) != 0 || (size = std::ftell(fp)) < 0 || std::fseek(fp, 4, SEEK_SET) != 0)
        return false;
    std::uint8_t b[4];
    while (count < dcx_max_pages && std::fread(b, 1, 4, fp) == 4) {
        const std::uint32_t at = le32(b);
        if (at == 0) break;
        pages[count++].start = static_cast<long>(at);
    }
    if (std::ferror(fp)) return false;
    // A page ends where the nearest page after it begins, or at the file's end.
    for (int i = 0; i < count; ++i) {
        long end = size;
        for (int k = 0; k < count; ++k)
            if (pages[k].start > pages[i].start && pages[k].start < end) end = pages[k].start;
        pages[i].end = std::max(end, pages[i].start);
    }
    return true;
}

bool pcx_magic(const std::uint8_t lead[3]) {
    return lead[0] == 0x0A && (lead[1] == 0 || (lead[1] >= 2 && lead[1] <= 5)) && lead[2] <= 1;
}

pcx_palette_read read_pcx_palette(std::FILE* fp, long start, long end, pcx_palette_tail& tail, int& err) {
    err = 0;
    if (end < 0) {
        if (std::fseek(fp, 0, SEEK_END) != 0 || (end = std::ftell(fp)) < 0) {
            err = errno;
            return pcx_palette_read::cannot_seek;
        }
    }
    const long size = end - start;
    if (size < pcx_palette_size) return pcx_palette_read::no_room;
    const bool marker = size >= pcx_header_size + pcx_palette_size + 1;
    if (std::fseek(fp, end - (pcx_palette_size + (marker ? 1 : 0)), SEEK_SET) != 0) {
        err = errno;
        return pcx_palette_read::cannot_seek;
    }
    tail.marker = 0;
    if ((marker && std::fread(&tail.marker, 1, 1, fp) != 1) || std::fread(tail.rgb, 3, 256, fp) != 256) {
        err = std::ferror(fp) ? errno : 0;
        return pcx_palette_read::cannot_read;
    }
    return pcx_palette_read::ok;
}

void pcx_reader_open(pcx_reader& r, std::FILE* fp, bool runs, long limit) {
    if (!r.buf) r.buf = std::make_unique_for_overwrite<std::uint8_t[]>(pcx_block_size);
    r.fp = fp;
    r.runs = runs;
    r.left = limit;
    // An empty block, whole, so that the decoder's mark a few bytes before
    // its end lies inside it.
    r.p = r.end = r.buf.get() + pcx_block_size;
}

void pcx_refill(pcx_reader& r) {
    std::uint8_t* buf = r.buf.get();
    std::size_t want = pcx_block_size;
    if (r.left >= 0 && r.left < pcx_block_size) want = static_cast<std::size_t>(r.left);
    const std::size_t got = want ? std::fread(buf, 1, want, r.fp) : 0;
    if (r.left >= 0) r.left -= static_cast<long>(got);
    std::memset(buf + got, pcx_eof_byte, pcx_block_size - got);
    r.p = buf;
    r.end = buf + pcx_block_size;
}

namespace {

// Sixteen copies of each byte value, so that a run is stored as one or four
// 16-byte copies.
struct fill_table {
    std::uint8_t of[256][16];
};
constexpr fill_table make_fill_table() {
    fill_table t{};
    for (unsigned v = 0; v < 256; ++v)
        for (auto& b : t.of[v]) b = static_cast<std::uint8_t>(v);
    return t;
}
constexpr fill_table fill = make_fill_table();

// Lines of decoded bytes as they stand, each XOR the flip, into the
// buffers that `step` hands out.
struct byte_lines {
    std::uint8_t* dst;
    pcx_line_step step;
    void* ctx;
    unsigned flip;
    std::uint64_t flip8;

    void put(int pos, unsigned v, int n) {
        std::uint8_t* at = dst + pos;
        const std::uint8_t* f = fill.of[(v ^ flip) & 0xFF];
        std::memcpy(at, f, 16);
        if (n > 16)
            for (int i = 16; i < pcx_line_slack; i += 16) std::memcpy(at + i, f, 16);
    }
    void put8(int pos, const std::uint8_t* p) {
        std::uint64_t w;
        std::memcpy(&w, p, sizeof w);
        w ^= flip8;
        std::memcpy(dst + pos, &w, sizeof w);
    }
    bool line_full(int carry, unsigned v) {
        dst = step(ctx, dst);
        if (!dst) return false;
        put(0, v, carry);
        return true;
    }
};

}  // namespace

// ---- the decoder of byte lines on AVX2 and BMI2 ----
//
// The same lines as byte_lines gets from the plain loop, from a window of
// 64 bytes at a time: which byte is a code and which a single follows no
// pattern that a branch could learn, and a walk from item to item cannot
// start on the next before it knows where the last one ended. So the codes
// and singles of a window are found at once, from bitmasks, and each goes
// out as two 32-byte stores, whatever its length.
//
// A byte below 0xC0 is a single or a code's value, and either way the byte
// after it starts the next item. So only stretches of bytes of 0xC0 and
// over are in doubt, and each such stretch alternates code, value, code,
// value from its first byte: the codes are the bytes an even distance from
// the stretch's start. A window starts with a code or a single.
#if defined(DOTJOB_VECTOR)
namespace {

#define DOTJOB_AVX2 __attribute__((target("avx2,bmi,bmi2")))

constexpr int window = 64;
constexpr int window_reach = window + 1;  // a code in the last byte has its value after it

// A window's codes and singles, by the byte each starts at.
struct window_items {
    std::uint64_t codes;                     // bit i: a code starts at byte i
    std::uint64_t starts;                    // bit i: a code or a single starts at byte i
    std::uint64_t eights;                    // bit i: bytes i to i + 7 are eight singles
    alignas(32) std::uint8_t value[window];  // XOR the flip
    alignas(32) std::uint8_t count[window];  // 1 for a single
};

// `high`, bit i: byte i is 0xC0 or over. Returns bit i: byte i is a code.
std::uint64_t code_starts(std::uint64_t high) {
    constexpr std::uint64_t even = 0x5555555555555555ull;
    // Adding a stretch's first bit carries through the whole stretch and
    // clears it, which picks out the stretches that start at even bytes.
    const std::uint64_t even_starts = high & ~(high << 1) & even;
    const std::uint64_t from_even = high & ~(high + even_starts);
    return (from_even & even) | (high & ~from_even & ~even);
}

// The low 32 bits of m spread to 32 bytes of 0x00 or 0xFF.
DOTJOB_AVX2 __m256i spread32(std::uint32_t m) {
    const __m256i byte_of = _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1,  //
                                             2, 2, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3);
    const __m256i bit = _mm256_set1_epi64x(static_cast<long long>(0x8040201008040201ull));
    const __m256i c = _mm256_shuffle_epi8(_mm256_set1_epi32(static_cast<int>(m)), byte_of);
    return _mm256_cmpeq_epi8(_mm256_and_si256(c, bit), bit);
}

// The window in two 32-byte vectors: the sign of each byte once bit 6 is
// moved up to bit 7 marks 0xC0 and over, and blends pick each code's value,
// XOR `flip`, and count.
DOTJOB_AVX2 void scan_window(const std::uint8_t* p, window_items& w, __m256i flip) {
    __m256i x[2];
    std::uint64_t high = 0;
    for (int k = 0; k < 2; ++k) {
        x[k] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 * k));
        const auto m =
            static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_and_si256(x[k], _mm256_slli_epi16(x[k], 1))));
        high |= std::uint64_t{m} << (32 * k);
    }
    w.codes = code_starts(high);
    w.starts = ~(w.codes << 1);
    std::uint64_t e = w.starts & ~w.codes;
    e &= e >> 1;
    e &= e >> 2;
    e &= e >> 4;
    w.eights = e;
    const __m256i low6 = _mm256_set1_epi8(0x3F);
    const __m256i one = _mm256_set1_epi8(1);
    for (int k = 0; k < 2; ++k) {
        const __m256i c = spread32(static_cast<std::uint32_t>(w.codes >> (32 * k)));
        const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 * k + 1));
        _mm256_store_si256(reinterpret_cast<__m256i*>(w.value + 32 * k),
                           _mm256_xor_si256(_mm256_blendv_epi8(x[k], next, c), flip));
        _mm256_store_si256(reinterpret_cast<__m256i*>(w.count + 32 * k),
                           _mm256_blendv_epi8(one, _mm256_and_si256(x[k], low6), c));
    }
}

// All the slack, whatever the run's length: two stores cost less than a
// branch on it that paper and picture keep missing.
DOTJOB_AVX2 void fill64(std::uint8_t* at, unsigned v) {
    const __m256i f = _mm256_set1_epi8(static_cast<char>(v));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(at), f);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(at + 32), f);
}
static_assert(pcx_line_slack == 64);

// The lines being filled, and where the decoder stands in them.
struct avx2_lines {
    std::uint8_t* dst;
    pcx_line_step step;
    void* ctx;
    unsigned flip;
    std::uint64_t flip8;
    std::ptrdiff_t len;
    std::ptrdiff_t pos = 0;

    // The line is full; the next starts with the rest of the last run, of
    // the value v (flipped already). False to stop.
    DOTJOB_AVX2 bool line_full(unsigned v) {
        do {
            pos -= len;
            dst = step(ctx, dst);
            if (!dst) return false;
            fill64(dst, v);
        } while (pos >= len);
        return true;
    }
};

// A window's codes and singles into the lines; false when they ask to
// stop, with `at` the byte after the last one taken. `Eights`: the window
// has eight singles in a row somewhere, taken in one step.
template <bool Eights>
DOTJOB_AVX2 bool take_window(avx2_lines& l, const std::uint8_t* p, const window_items& w, const std::uint8_t*& at) {
    for (std::uint64_t left = w.starts; left;) {
        const auto i = static_cast<unsigned>(__builtin_ctzll(left));
        std::ptrdiff_t n;
        if (Eights && ((w.eights >> i) & 1) && l.len - l.pos >= 8) {
            std::uint64_t e;
            std::memcpy(&e, p + i, sizeof e);
            e ^= l.flip8;
            std::memcpy(l.dst + l.pos, &e, sizeof e);
            n = 8;
            left &= ~(std::uint64_t{0xFF} << i);
        } else {
            n = w.count[i];
            fill64(l.dst + l.pos, w.value[i]);
            left &= left - 1;
        }
        l.pos += n;
        // Eight singles end within the line, so what carries on is a code's.
        if (l.pos >= l.len && !l.line_full(w.value[i])) [[unlikely]] {
            at = p + (left ? __builtin_ctzll(left) : window + static_cast<int>(w.codes >> 63));
            return false;
        }
    }
    return true;
}

DOTJOB_AVX2 void decode_bytes_avx2(pcx_reader& r, int len, unsigned flip, std::uint8_t* first, pcx_line_step step,
                                   void* ctx) {
    avx2_lines l{first, step, ctx, flip, flip * 0x0101010101010101ull, len};
    const __m256i flip_v = _mm256_set1_epi8(static_cast<char>(flip));
    const std::uint8_t* p = r.p;
    const std::uint8_t* end = r.end;
    for (;;) {
        while (end - p >= window_reach) {
            window_items w;
            scan_window(p, w, flip_v);
            const std::uint8_t* at = nullptr;
            // A window with no eight singles in it, most of a page that is
            // not a photograph, takes its codes and singles without asking.
            if (!(w.eights ? take_window<true>(l, p, w, at) : take_window<false>(l, p, w, at))) {
                r.p = at;
                return;
            }
            p += window + static_cast<int>(w.codes >> 63);
        }
        // Near the block's end a code byte's value may lie in the next block.
        unsigned v = pcx_take_byte(r, p, end);
        std::ptrdiff_t n = 1;
        if (v >= 0xC0) {
            n = v & 0x3F;
            v = pcx_take_byte(r, p, end);
        }
        v ^= flip;
        fill64(l.dst + l.pos, v);
        l.pos += n;
        if (l.pos >= l.len && !l.line_full(v)) {
            r.p = p;
            return;
        }
    }
}

}  // namespace
#endif

void pcx_decode_bytes(pcx_reader& r, int len, unsigned flip, bool avx2, std::uint8_t* first, pcx_line_step step,
                      void* ctx) {
#if defined(DOTJOB_VECTOR)
    if (avx2 && r.runs) return decode_bytes_avx2(r, len, flip & 0xFF, first, step, ctx);
#endif
    (void)avx2;
    byte_lines line{first, step, ctx, flip & 0xFF, (flip & 0xFF) * 0x0101010101010101ull};
    pcx_decode(r, len, line);
}
