// The shipped decoder and row builders, which work a word or a block at a
// time, held against the plain reference models on inputs chosen to cross
// every boundary they keep: runs over line and row ends, the read-ahead
// block's edge, every width up to 130 pixels on every pattern row.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "dither_model.h"
#include "in_process.h"
#include "paths/kernels.h"
#include "pcx/pcx.h"
#include "pcx_writer.h"
#include "reference.h"

namespace {

using testpcx::bytes;

// Lines of `len` bytes, `count` of them, from the shipped decoder of byte
// lines on a reader of `stream`, in its plain loop or its AVX2 build.
bytes decode_with(bytes stream, int len, int count, int flip, bool runs, bool avx2) {
    std::FILE* fp = fmemopen(stream.data(), stream.size(), "rb");
    pcx_reader in;
    pcx_reader_open(in, fp, runs);
    bytes out;
    std::vector<std::uint8_t> line(static_cast<std::size_t>(len) + pcx_line_slack);
    int left = count;
    pcx_decode_bytes(in, len, static_cast<unsigned>(flip), avx2, line.data(), [&](std::uint8_t* l) -> std::uint8_t* {
        out.insert(out.end(), l, l + len);
        return --left ? l : nullptr;
    });
    std::fclose(fp);
    return out;
}

// The plain loop's lines, held against the AVX2 build's where the
// processor runs it.
bytes decode_fast(const bytes& stream, int len, int count, int flip = 0, bool runs = true) {
    const bytes out = decode_with(stream, len, count, flip, runs, false);
    if (choose_kernels() == kernel_set::avx2) {
        EXPECT_EQ(decode_with(stream, len, count, flip, runs, true), out) << "the AVX2 build differs";
    }
    return out;
}

bytes decode_reference(bytes stream, std::size_t need, int flip = 0) {
    std::FILE* fp = fmemopen(stream.data(), stream.size(), "rb");
    bytes out = testref::decode_all(fp, need);
    std::fclose(fp);
    for (auto& b : out) b = static_cast<std::uint8_t>(b ^ flip);
    return out;
}

// Data of runs of every length 1–90, so encoded runs of 63 and less cross
// line ends of every phase, mixed with stretches of single bytes.
bytes mixed_data(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    bytes d;
    while (d.size() < n) {
        if (rng() % 3 == 0) {
            for (auto k = rng() % 40; k > 0; --k) d.push_back(static_cast<std::uint8_t>(rng() % 256));
        } else {
            d.insert(d.end(), rng() % 90 + 1, static_cast<std::uint8_t>(rng() % 256));
        }
    }
    d.resize(n);
    return d;
}

TEST(Decoder, RunsAcrossLinesOfEveryLength) {
    for (int len : {1, 2, 3, 7, 8, 9, 15, 16, 17, 62, 63, 64, 65, 127, 130, 513}) {
        for (int flip : {0x00, 0xFF, 0x5A}) {  // the jobs' two, and any other
            const int count = 3000 / len + 5;
            const bytes data = mixed_data(static_cast<std::size_t>(len) * static_cast<std::size_t>(count),
                                          7u + static_cast<unsigned>(len));
            const bytes stream = testpcx::encode_runs(data, 63);
            ASSERT_EQ(decode_fast(stream, len, count, flip),
                      decode_reference(stream, static_cast<std::size_t>(len * count), flip))
                << "line " << len << ", flip " << flip;
        }
    }
}

// A run's code byte, or a stretch of eight singles, on each side of the
// 64 KiB edge where the reader fetches its next block.
TEST(Decoder, RunsAcrossTheReadAheadBlockEdge) {
    for (int at = pcx_block_size - 10; at <= pcx_block_size + 2; ++at) {
        bytes stream;
        for (int i = 0; i < at; ++i) stream.push_back(static_cast<std::uint8_t>(i % 0xC0));
        stream.push_back(0xFF);  // 63 copies of the next byte
        stream.push_back(0xC7);
        for (int i = 0; i < 40; ++i) stream.push_back(static_cast<std::uint8_t>(i));
        const int len = 100;
        const int count = (at + 63 + 40) / len + 2;  // runs on into 0xFF past the end
        ASSERT_EQ(decode_fast(stream, len, count), decode_reference(stream, static_cast<std::size_t>(len * count)))
            << "code byte at " << at;
    }
}

// Codes and singles in ones and twos on long lines, so that the decoder's
// 64-byte windows meet the 64 KiB edge at every phase.
TEST(Decoder, LongLinesOfShortRunsAcrossTheReadAheadBlockEdge) {
    std::mt19937 rng(16);
    bytes data;
    while (data.size() < 200000) {
        const auto v = static_cast<std::uint8_t>(rng() % 256);
        data.insert(data.end(), rng() % 3 + 1, v);
    }
    const bytes base = testpcx::encode_runs(data, 63);
    for (int shift = 0; shift <= 65; ++shift) {
        bytes stream(static_cast<std::size_t>(shift), 0x01);
        stream.insert(stream.end(), base.begin(), base.end());
        const int len = 1000;
        const int count = static_cast<int>(data.size()) / len;
        ASSERT_EQ(decode_fast(stream, len, count), decode_reference(stream, static_cast<std::size_t>(len * count)))
            << "shifted by " << shift;
    }
}

// Codes and values of 0xC0 and over in long stretches, where only the
// distance from a stretch's start tells a code from a value, mixed with
// singles in every share: the AVX2 build finds them from bitmasks.
TEST(Decoder, StretchesOfHighBytes) {
    std::mt19937 rng(64);
    for (int round = 0; round < 200; ++round) {
        const auto high_share = rng() % 5;  // none to all of the runs
        bytes stream;
        while (stream.size() < 4000) {
            if (rng() % 4 < high_share) {
                stream.push_back(static_cast<std::uint8_t>(0xC0 + rng() % 64));
                stream.push_back(static_cast<std::uint8_t>(rng() % 3 ? 0xC0 + rng() % 64 : rng() % 0xC0));
            } else {
                stream.push_back(static_cast<std::uint8_t>(rng() % 0xC0));
            }
        }
        const int len = 1 + static_cast<int>(rng() % 300);
        const int count = 8000 / len;
        ASSERT_EQ(decode_fast(stream, len, count), decode_reference(stream, static_cast<std::size_t>(len * count)))
            << "round " << round;
    }
}

TEST(Decoder, PastTheEndEveryByteIsFF) {
    const bytes stream{0x12, 0xC3};  // a run whose value is missing
    bytes want{0x12, 0xFF, 0xFF, 0xFF};
    want.resize(200, 0xFF);
    EXPECT_EQ(decode_fast(stream, 20, 10), want);
}

// Encoding 0: no runs, every byte stands for itself, 0xFF past the end.
TEST(Decoder, WithoutRunsEveryByteIsItself) {
    bytes stream;
    for (int i = 0; i < 300; ++i) stream.push_back(static_cast<std::uint8_t>(255 - i % 256));
    bytes want = stream;
    want.resize(330, 0xFF);
    EXPECT_EQ(decode_fast(stream, 33, 10, 0, false), want);
}

// An image of random pixels (width 1–130, nine rows so every pattern row
// is met, line padding that is not printed) printed in process.
struct random_image {
    testpcx::image im;
    std::vector<std::vector<int>> indices;  // the colour index of every pixel
};

random_image color256_image(int width, std::mt19937& rng, bool inverted) {
    random_image r{testpcx::typed(1, 8, width, 9, width + width % 3), {}};
    testpcx::image& im = r.im;
    for (int i = 0; i < 768; ++i) im.palette.push_back(static_cast<std::uint8_t>(rng() % 256));
    const auto map = testdither::color_map(im.palette);
    for (int y = 0; y < 9; ++y) {
        std::vector<int> row;
        for (int x = 0; x < im.bytes_per_line; ++x) {
            // Runs of a few equal pixels as well as singles.
            const int v = x > 0 && rng() % 4 == 0 ? im.data.back() : static_cast<int>(rng() % 256);
            im.data.push_back(static_cast<std::uint8_t>(v));
            if (x < width) row.push_back(map[static_cast<std::size_t>(inverted ? 255 - v : v)]);
        }
        r.indices.push_back(row);
    }
    return r;
}

random_image color16_image(int width, std::mt19937& rng, bool inverted) {
    random_image r{testpcx::typed(4, 1, width, 9, (width + 7) / 8 + width % 2), {}};
    testpcx::image& im = r.im;
    for (int y = 0; y < 9; ++y) {
        const auto at = im.data.size();
        for (int i = 0; i < 4 * im.bytes_per_line; ++i) im.data.push_back(static_cast<std::uint8_t>(rng() % 256));
        std::vector<int> row = testdither::plane_indices(im.data.data() + at, im.bytes_per_line, width);
        if (inverted)
            for (int& c : row) c = 15 - c;
        r.indices.push_back(row);
    }
    return r;
}

TEST(ColourRows, EveryWidthAndPatternRowMatchesTheModel) {
    std::mt19937 rng(5);
    for (int width = 1; width <= 130; ++width) {
        for (bool inverted : {false, true}) {
            for (auto make : {color16_image, color256_image}) {
                const random_image r = make(width, rng, inverted);
                print_settings settings;
                settings.invert = inverted;
                const auto got = testjob::in_process(testpcx::encode(r.im), settings);
                ASSERT_EQ(got.fatal, "");
                ASSERT_EQ(got.job.rows, testdither::rows(r.indices))
                    << width << " pixels, " << r.im.nplanes << " planes" << (inverted ? ", inverted" : "");
            }
        }
    }
}

// DOTJOB_KERNELS=plain in the environment forces the plain kernels, as on
// a processor without AVX2.
TEST(Kernels, EnvironmentForcesPlain) {
    const char* was = std::getenv("DOTJOB_KERNELS");
    const std::string saved = was ? was : "";
    setenv("DOTJOB_KERNELS", "plain", 1);
    EXPECT_EQ(choose_kernels(), kernel_set::plain);
    unsetenv("DOTJOB_KERNELS");
    const bool runs_avx2 =
        __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2");
#ifdef DOTJOB_VECTOR
    EXPECT_EQ(choose_kernels() == kernel_set::avx2, runs_avx2);
#else
    EXPECT_EQ(choose_kernels(), kernel_set::plain) << (runs_avx2 ? "built without the vector kernels" : "");
#endif
    if (was) setenv("DOTJOB_KERNELS", saved.c_str(), 1);
}

}  // namespace
