// PCX input in process: the 128-byte header decoded field by
// field, the header read as one whole record, one run at a time, and the
// end-of-file rule.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "pcx/pcx.h"
#include "pcx_writer.h"
#include "reference.h"

namespace {

using testref::pcx_getc;
using testref::pcx_run;
using testref::read_run;

using bytes = std::vector<std::uint8_t>;

// A read-only stream over a copy of `data`. fmemopen cannot open an empty
// buffer on every libc, so an empty stream is an empty temporary file.
struct memstream {
    // fp reads straight out of this vector's storage, so buf must not be resized or freed while
    // the stream is open. The destructor closes fp in its body, before the members go.
    bytes buf;
    std::FILE* fp = nullptr;
    explicit memstream(const bytes& data) : buf(data) {
        if (buf.empty()) {
            fp = std::tmpfile();
        } else {
            // The length is passed explicitly, so zero bytes in the data are read as data and the
            // end of file comes after exactly buf.size() bytes.
            fp = ::fmemopen(buf.data(), buf.size(), "rb");
        }
        // Neither branch has a stream to close at this point, so throwing leaks nothing even
        // though the destructor does not run for a half-built object.
        if (!fp) throw std::runtime_error("cannot open a memory stream");
    }
    ~memstream() { std::fclose(fp); }
    // A copy would close the same FILE a second time, and its stream would still read from the
    // first object's buffer.
    memstream(const memstream&) = delete;
    memstream& operator=(const memstream&) = delete;
};

// A header whose every byte differs from its neighbours: byte i is
// (i * 37 + 11) & 0xFF.
bytes patterned_header() {
    bytes raw(128);
    // The factor 37 is odd, so all 128 values differ modulo 256, not just neighbours. A field
    // decoded from a wrong offset or with its bytes swapped therefore cannot match by chance.
    for (std::size_t i = 0; i < raw.size(); ++i) raw[i] = static_cast<std::uint8_t>(i * 37 + 11);
    return raw;
}

// The expected value of a 16-bit field whose low byte is at `at`; at + 1 must be inside raw. The
// step through uint16_t folds the sign in: FF FF gives 65535, then -1. In the patterned header
// bytes 4 and 5 are 9F and C4, so xmin is 0xC49F, or -15201.
std::int16_t le(const bytes& raw, std::size_t at) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(raw[at] | raw[at + 1] << 8));
}

TEST(DecodeHeader, EveryFieldAtItsOffset) {
    const bytes raw = patterned_header();
    const pcx_header h = decode_pcx_header(raw.data());
    EXPECT_EQ(h.manufacturer, raw[0]);
    EXPECT_EQ(h.version, raw[1]);
    EXPECT_EQ(h.encoding, raw[2]);
    EXPECT_EQ(h.bits_per_pixel, raw[3]);
    EXPECT_EQ(h.xmin, le(raw, 4));
    EXPECT_EQ(h.ymin, le(raw, 6));
    EXPECT_EQ(h.xmax, le(raw, 8));
    EXPECT_EQ(h.ymax, le(raw, 10));
    EXPECT_EQ(h.hdpi, le(raw, 12));
    EXPECT_EQ(h.vdpi, le(raw, 14));
    // The colormap fills bytes 16 to 63, right up to the reserved byte at 64.
    for (int i = 0; i < 48; ++i) EXPECT_EQ(h.colormap[i], raw[16 + i]) << "colormap " << i;
    EXPECT_EQ(h.reserved, raw[64]);
    EXPECT_EQ(h.nplanes, raw[65]);
    EXPECT_EQ(h.bytes_per_line, le(raw, 66));
    EXPECT_EQ(h.palette_info, le(raw, 68));
    EXPECT_EQ(h.hscreen_size, le(raw, 70));
    EXPECT_EQ(h.vscreen_size, le(raw, 72));
    // The filler runs from byte 74 to 127 and so closes the 128-byte record.
    for (int i = 0; i < 54; ++i) EXPECT_EQ(h.filler[i], raw[74 + i]) << "filler " << i;
}

// Hand-computed values, so the test does not share the decoder's formula.
TEST(DecodeHeader, KnownValues) {
    bytes raw(128, 0);
    raw[0] = 10, raw[1] = 5, raw[2] = 1, raw[3] = 8;
    raw[4] = 0x34, raw[5] = 0x12;    // xmin 0x1234
    raw[6] = 0xFF, raw[7] = 0xFF;    // ymin -1
    raw[8] = 0xFF, raw[9] = 0x7F;    // xmax 32767
    raw[10] = 0x00, raw[11] = 0x80;  // ymax -32768
    raw[12] = 0x2C, raw[13] = 0x01;  // hdpi 300
    raw[14] = 0x58, raw[15] = 0x02;  // vdpi 600
    raw[64] = 0xAA;
    raw[65] = 4;
    raw[66] = 0x50, raw[67] = 0x00;  // bytes_per_line 80
    raw[68] = 0x02, raw[69] = 0x00;  // palette_info 2
    // 0x8001 is 32769 unsigned; less 65536 that is -32767. Dropping the sign bit would give 1
    // instead, so this value tells the two apart.
    raw[70] = 0x01, raw[71] = 0x80;  // hscreen_size -32767
    raw[72] = 0xFE, raw[73] = 0xFF;  // vscreen_size -2
    const pcx_header h = decode_pcx_header(raw.data());
    EXPECT_EQ(h.manufacturer, 10);
    EXPECT_EQ(h.version, 5);
    EXPECT_EQ(h.encoding, 1);
    EXPECT_EQ(h.bits_per_pixel, 8);
    EXPECT_EQ(h.xmin, 0x1234);
    EXPECT_EQ(h.ymin, -1);
    EXPECT_EQ(h.xmax, 32767);
    EXPECT_EQ(h.ymax, -32768);
    EXPECT_EQ(h.hdpi, 300);
    EXPECT_EQ(h.vdpi, 600);
    EXPECT_EQ(h.reserved, 0xAA);
    EXPECT_EQ(h.nplanes, 4);
    EXPECT_EQ(h.bytes_per_line, 80);
    EXPECT_EQ(h.palette_info, 2);
    EXPECT_EQ(h.hscreen_size, -32767);
    EXPECT_EQ(h.vscreen_size, -2);
}

// One byte pair as it lies in the file, low byte first, and the signed number it must decode to.
struct le16_case {
    std::uint8_t lo, hi;
    int value;
};

// Every 16-bit field is little-endian and signed.
TEST(DecodeHeader, SixteenBitFieldsLittleEndianSigned) {
    const le16_case cases[] = {
        {0x00, 0x00, 0},     {0x01, 0x00, 1},      {0x00, 0x01, 256},    {0x34, 0x12, 0x1234},
        {0xFF, 0x7F, 32767}, {0x00, 0x80, -32768}, {0x01, 0x80, -32767}, {0xFF, 0xFF, -1},
        {0x7F, 0x02, 639},   {0xDF, 0x01, 479},    {0xFE, 0xFF, -2},     {0x80, 0x00, 128},
    };
    // The offsets of the ten 16-bit fields, in the same order as the got array below. The check
    // pairs the two by index, so an entry added or moved in one must be added or moved in the
    // other.
    const std::size_t offsets[] = {4, 6, 8, 10, 12, 14, 66, 68, 70, 72};
    for (const auto& c : cases) {
        for (std::size_t at : offsets) {
            // Only one field is set in an otherwise zero header, so the other nine must decode to
            // 0. That catches a decoder reading a neighbour's byte as well as one reading the
            // wrong offset.
            bytes raw(128, 0);
            raw[at] = c.lo;
            raw[at + 1] = c.hi;
            const pcx_header h = decode_pcx_header(raw.data());
            const std::int16_t got[] = {h.xmin, h.ymin,           h.xmax,         h.ymax,         h.hdpi,
                                        h.vdpi, h.bytes_per_line, h.palette_info, h.hscreen_size, h.vscreen_size};
            for (std::size_t k = 0; k < std::size(offsets); ++k)
                EXPECT_EQ(got[k], offsets[k] == at ? c.value : 0) << "bytes at " << at << ", field at " << offsets[k];
        }
    }
}

// Both limits are inclusive, so the size is max - min + 1: 0..639 gives 640 and 7..7 gives 1.
// Limits in the wrong order give zero or a negative size, as 5..0 gives -4.
struct size_case {
    int xmin, xmax, ymin, ymax;
    int width, height;
};

// Width and height without 16-bit wrap-around (damaged headers).
TEST(HeaderSize, WidthAndHeightInPlainInt) {
    // The full range -32768..32767 gives 65536, which 16 bits would turn into 0; its reverse gives
    // -65535 + 1 = -65534.
    const size_case cases[] = {
        {0, 639, 0, 479, 640, 480},
        {100, 115, 7, 7, 16, 1},
        {0, -1, 0, -1, 0, 0},
        {5, 0, 3, 0, -4, -2},
        {-32768, 32767, -32768, 32767, 65536, 65536},
        {32767, -32768, 32767, -32768, -65534, -65534},
        {-1, -1, -32768, -32768, 1, 1},
    };
    for (const auto& c : cases) {
        testpcx::image im;
        im.xmin = c.xmin, im.xmax = c.xmax, im.ymin = c.ymin, im.ymax = c.ymax;
        // The limits pass through real header bytes and the decoder, so each must fit a signed
        // 16-bit field.
        const bytes raw = testpcx::header(im);
        const pcx_header h = decode_pcx_header(raw.data());
        EXPECT_EQ(pcx_width(h), c.width) << c.xmin << ".." << c.xmax;
        EXPECT_EQ(pcx_height(h), c.height) << c.ymin << ".." << c.ymax;
    }
}

// Compares member by member, so padding in the struct plays no part. A field added to pcx_header
// has to be added here too, or a difference in it goes unnoticed.
bool same(const pcx_header& a, const pcx_header& b) {
    return a.manufacturer == b.manufacturer && a.version == b.version && a.encoding == b.encoding &&
           a.bits_per_pixel == b.bits_per_pixel && a.xmin == b.xmin && a.ymin == b.ymin && a.xmax == b.xmax &&
           a.ymax == b.ymax && a.hdpi == b.hdpi && a.vdpi == b.vdpi &&
           std::memcmp(a.colormap, b.colormap, sizeof a.colormap) == 0 && a.reserved == b.reserved &&
           a.nplanes == b.nplanes && a.bytes_per_line == b.bytes_per_line && a.palette_info == b.palette_info &&
           a.hscreen_size == b.hscreen_size && a.vscreen_size == b.vscreen_size &&
           std::memcmp(a.filler, b.filler, sizeof a.filler) == 0;
}

// A file of `size` bytes, and whether it is long enough to yield a header.
struct read_case {
    const char* name;
    std::size_t size;
    bool whole;
};

// One whole record of exactly 128 bytes, or nothing.
TEST(ReadHeader, OneWholeRecordOrFailure) {
    const read_case cases[] = {
        {"empty", 0, false},      {"one byte", 1, false},   {"127 bytes", 127, false},
        {"128 bytes", 128, true}, {"129 bytes", 129, true}, {"4096 bytes", 4096, true},
    };
    bytes all = patterned_header();
    all.resize(4096);
    // Bytes after the header follow another pattern. The first, all[128], is 0x80 ^ 0x5A = 0xDA,
    // which differs from the 0xFF read at the end of a file.
    for (std::size_t i = 128; i < all.size(); ++i) all[i] = static_cast<std::uint8_t>(i ^ 0x5A);
    for (const auto& c : cases) {
        // Each file is a prefix of the same 4096 bytes, so one reference header serves every case
        // that succeeds.
        memstream s(bytes(all.begin(), all.begin() + static_cast<long>(c.size)));
        pcx_header h{};
        EXPECT_EQ(read_pcx_header(s.fp, h), c.whole) << c.name;
        if (!c.whole) continue;
        EXPECT_TRUE(same(h, decode_pcx_header(all.data()))) << c.name;
        // The stream is left at offset 128, where the image data begins.
        EXPECT_EQ(std::ftell(s.fp), 128) << c.name;
        // With exactly 128 bytes the next read is already past the end and gives 0xFF; with more
        // it gives the first byte after the header.
        EXPECT_EQ(pcx_getc(s.fp), c.size > 128 ? all[128] : 0xFF) << c.name;
    }
}

TEST(ReadHeader, ShortRecordLeavesTheHeaderAlone) {
    bytes raw = patterned_header();
    raw.resize(127);
    memstream s(raw);
    pcx_header h{};
    // Marks that neither zeroing nor a partial decode would leave: the pattern's own byte 65 is
    // 112, not 77.
    h.nplanes = 77;
    h.bytes_per_line = -5;
    EXPECT_FALSE(read_pcx_header(s.fp, h));
    EXPECT_EQ(h.nplanes, 77);
    EXPECT_EQ(h.bytes_per_line, -5);
}

TEST(ReadHeader, WriterFixtureRoundTrip) {
    testpcx::image im = testpcx::mono(635, 3);
    // Moves the image left by five pixels and keeps its width: 629 + 5 + 1 = 635. The negative
    // xmin must keep its sign through writer and reader.
    im.xmin = -5, im.xmax = 629;
    im.hdpi = 150, im.vdpi = 75;
    for (int i = 0; i < 48; ++i) im.colormap.push_back(static_cast<std::uint8_t>(255 - i));
    memstream s(testpcx::encode(im));
    pcx_header h{};
    ASSERT_TRUE(read_pcx_header(s.fp, h));
    EXPECT_EQ(h.manufacturer, 10);
    EXPECT_EQ(h.version, 5);
    EXPECT_EQ(h.encoding, 1);
    EXPECT_EQ(h.bits_per_pixel, 1);
    EXPECT_EQ(h.nplanes, 1);
    EXPECT_EQ(h.xmin, -5);
    EXPECT_EQ(h.xmax, 629);
    EXPECT_EQ(h.ymin, 0);
    EXPECT_EQ(h.ymax, 2);
    EXPECT_EQ(h.hdpi, 150);
    EXPECT_EQ(h.vdpi, 75);
    EXPECT_EQ(h.bytes_per_line, 80);
    EXPECT_EQ(h.palette_info, 1);
    EXPECT_EQ(pcx_width(h), 635);
    EXPECT_EQ(pcx_height(h), 3);
    EXPECT_EQ(h.colormap[0], 255);
    EXPECT_EQ(h.colormap[47], 208);
}

// Decodes `count` bytes run by run (runs consumed whole) and reports how
// many stream bytes they took.
struct decoded {
    bytes data;
    std::vector<pcx_run> runs;
    long consumed;
};

// The caller gives the number of runs because the input never runs dry: past the end, read_run
// keeps returning runs of 63. A run of length 0 is recorded in runs but adds nothing to data.
decoded decode_runs(const bytes& stream, std::size_t nruns) {
    memstream s(stream);
    decoded d;
    for (std::size_t i = 0; i < nruns; ++i) {
        pcx_run r = read_run(s.fp);
        d.runs.push_back(r);
        for (int n = 0; n < r.len; ++n) d.data.push_back(static_cast<std::uint8_t>(r.val));
    }
    // Reads past the end do not move the position, so this counts real bytes only: a lone C5
    // yields five bytes of 0xFF but consumes 1.
    d.consumed = std::ftell(s.fp);
    return d;
}

// The length of runs also sets how many runs are decoded, so a case reaches past the end of its
// stream by listing further runs.
struct run_case {
    const char* name;
    bytes stream;
    std::vector<pcx_run> runs;
    bytes data;
    long consumed;  // bytes taken from the stream (never more than it holds)
};

class ReadRun : public ::testing::TestWithParam<run_case> {};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in failures
// instead of a dump of the object's bytes.
void PrintTo(const run_case& c, std::ostream* os) { *os << c.name; }

TEST_P(ReadRun, Decodes) {
    const run_case& c = GetParam();
    decoded d = decode_runs(c.stream, c.runs.size());
    ASSERT_EQ(d.runs.size(), c.runs.size());
    for (std::size_t i = 0; i < c.runs.size(); ++i) {
        EXPECT_EQ(d.runs[i].len, c.runs[i].len) << "run " << i;
        EXPECT_EQ(d.runs[i].val, c.runs[i].val) << "run " << i;
    }
    EXPECT_EQ(d.data, c.data);
    EXPECT_EQ(d.consumed, c.consumed);
}

// A byte with both top bits set is a code whose low six bits are the length, as C3 is 3 and FF is
// 63; other bytes stand for themselves. The names become test names, so they must be unique and
// hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    PcxInput, ReadRun,
    ::testing::Values(
        // A run of three 0xFF, a single 0x12, a run of one 0xC0.
        run_case{"three_ff_one_12_one_c0",
                 {0xC3, 0xFF, 0x12, 0xC1, 0xC0},
                 {{3, 0xFF}, {1, 0x12}, {1, 0xC0}},
                 {0xFF, 0xFF, 0xFF, 0x12, 0xC0},
                 5},
        // 0xC0 is a run of length 0: it and its value are consumed, nothing decoded.
        run_case{"zero_length_run", {0xC0, 0x55, 0x07}, {{0, 0x55}, {1, 0x07}}, {0x07}, 3},
        run_case{"zero_length_run_of_c0", {0xC0, 0xC0, 0xC0, 0xC0}, {{0, 0xC0}, {0, 0xC0}}, {}, 4},
        run_case{"value_at_or_above_c0_needs_a_run", {0xC1, 0xC5}, {{1, 0xC5}}, {0xC5}, 2},
        run_case{"longest_run", {0xFF, 0x00}, {{63, 0x00}}, bytes(63, 0x00), 2},
        run_case{"single_zero", {0x00}, {{1, 0x00}}, {0x00}, 1},
        run_case{"top_bit_only_is_a_single", {0x80, 0xBF}, {{1, 0x80}, {1, 0xBF}}, {0x80, 0xBF}, 2},
        run_case{"second_bit_only_is_a_single", {0x40, 0x7F}, {{1, 0x40}, {1, 0x7F}}, {0x40, 0x7F}, 2},
        run_case{"run_value_is_never_a_code", {0xC2, 0xC3, 0x01}, {{2, 0xC3}, {1, 0x01}}, {0xC3, 0xC3, 0x01}, 3},
        run_case{"run_of_two_tens", {0xC2, 0x0A}, {{2, 0x0A}}, {0x0A, 0x0A}, 2},
        // End of file: every byte past the end reads as 0xFF, so a missing
        // code byte is a run of 63 and a missing value is 0xFF.
        run_case{"eof_is_run_of_63_ff", {}, {{63, 0xFF}, {63, 0xFF}}, bytes(126, 0xFF), 0},
        run_case{"eof_after_code", {0xC5}, {{5, 0xFF}}, bytes(5, 0xFF), 1},
        run_case{"eof_after_zero_code", {0xC0}, {{0, 0xFF}, {63, 0xFF}}, bytes(63, 0xFF), 1},
        run_case{"data_then_eof",
                 {0x12, 0xC2, 0x34},
                 {{1, 0x12}, {2, 0x34}, {63, 0xFF}},
                 [] {
                     // One byte from the single 0x12 and two from C2 34; the 63 bytes of 0xFF
                     // added next come from the run read past the end, 66 in all.
                     bytes b{0x12, 0x34, 0x34};
                     b.insert(b.end(), 63, 0xFF);
                     return b;
                 }(),
                 3}),
    [](const auto& tc) { return std::string(tc.param.name); });

TEST(EndOfFile, EveryByteAfterTheEndIsFF) {
    memstream s(bytes{0x01, 0x02});
    EXPECT_EQ(pcx_getc(s.fp), 0x01);
    EXPECT_EQ(pcx_getc(s.fp), 0x02);
    // ASSERT stops at the first wrong byte, so one fault does not print a thousand failures.
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(pcx_getc(s.fp), 0xFF) << i;
}

TEST(EndOfFile, HeaderOnlyFileDecodesAsFF) {
    memstream s(testpcx::header(testpcx::mono(16, 2)));
    pcx_header h{};
    ASSERT_TRUE(read_pcx_header(s.fp, h));
    // The stream already stands at its end after the header, so each run takes both its code and
    // its value from there.
    for (int i = 0; i < 10; ++i) {
        pcx_run r = read_run(s.fp);
        EXPECT_EQ(r.len, 63);
        EXPECT_EQ(r.val, 0xFF);
    }
}

// The writer's own encoding decodes back to its data through read_run.
TEST(RunStream, DecodesTheFixtureWriter) {
    bytes data;
    // The first 200 bytes are 0xC7, which can only be stored as runs, and at 63 a run they need at
    // least four. The rest changes value every seven bytes and wraps modulo 256, giving short runs
    // both below and above 0xC0.
    for (int i = 0; i < 500; ++i) data.push_back(static_cast<std::uint8_t>(i < 200 ? 0xC7 : (i / 7) * 13));
    const bytes enc = testpcx::encode_runs(data, 63);
    memstream s(enc);
    bytes got;
    // Ends even if the encoding is too short, since runs past the end have length 63. A last run
    // that overshoots makes got longer than data and fails the comparison below.
    while (got.size() < data.size()) {
        pcx_run r = read_run(s.fp);
        ASSERT_GE(r.len, 0);
        ASSERT_LE(r.len, 63);
        for (int n = 0; n < r.len; ++n) got.push_back(static_cast<std::uint8_t>(r.val));
    }
    EXPECT_EQ(got, data);
    // Every encoded byte must have been used, so leftover codes after the last data byte show
    // here.
    EXPECT_EQ(std::ftell(s.fp), static_cast<long>(enc.size()));
}

}  // namespace
