// Dithered rows of the 16-colour kernel in process, held against the
// patterns and packing worked out apart from the program, including the
// classic dither_row cases.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "dither_model.h"
#include "paths/patterns.h"
#include "pcl/sink.h"
#include "pcl_reader.h"
#include "reference.h"

namespace {

using testpcl::bytes;

// The row the 16-colour kernel builds for a row of indices, made into four
// plane lines, as the sink sends it.
std::string sent(const std::vector<int>& indices, int phase) {
    const int count = static_cast<int>(indices.size());
    const int bpl = std::max(1, (count + 7) / 8);
    std::vector<std::uint8_t> planes(4 * static_cast<std::size_t>(bpl), 0);
    for (int x = 0; x < count; ++x)
        for (int p = 0; p < 4; ++p)
            if (indices[static_cast<std::size_t>(x)] & (8 >> p))
                planes[static_cast<std::size_t>(p * bpl + x / 8)] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
    plane_patterns pat;
    fill_plane_patterns(pat, dither_table);
    const int n = (count + 7) / 8;
    std::vector<std::uint8_t> row(static_cast<std::size_t>(n) + 8, 0xEE);
    dither_planes(row.data(), planes.data(), bpl, count, pat.of[phase]);
    sink_clear_past(row.data(), n, count);
    return testpcl::row(bytes(row.begin(), row.begin() + n));
}

std::vector<int> alternating(int n, int a, int b) {
    std::vector<int> v;
    for (int i = 0; i < n; ++i) v.push_back(i % 2 ? b : a);
    return v;
}

struct row_case {
    const char* name;
    std::vector<int> indices;
    int phase;
    bytes expected;  // data bytes after the transfer command
};

void PrintTo(const row_case& c, std::ostream* os) { *os << c.name; }

class DitherRow : public ::testing::TestWithParam<row_case> {};

TEST_P(DitherRow, SendsCommandAndPackedDots) {
    const row_case& c = GetParam();
    EXPECT_EQ(sent(c.indices, c.phase), testpcl::row(c.expected));
}

const row_case row_cases[] = {
    {"Count10Index2Phase0", std::vector<int>(10, 2), 0, {0xAA, 0x80}},
    {"Count10Index2Phase1", std::vector<int>(10, 2), 1, {0x55, 0x40}},
    {"Count16Index0", std::vector<int>(16, 0), 0, {0xFF, 0xFF}},
    {"Count8Alternating0And7Phase0", alternating(8, 0, 7), 0, {0xAA}},
    {"Count8Alternating0And7Phase5", alternating(8, 0, 7), 5, {0xAA}},
    {"Count0", {}, 3, {}},
    {"Index5Phase0", std::vector<int>(16, 5), 0, {0x80, 0x80}},
    {"Index5Phase1", std::vector<int>(16, 5), 1, {0x08, 0x08}},
};

INSTANTIATE_TEST_SUITE_P(Cases, DitherRow, ::testing::ValuesIn(row_cases),
                         [](const ::testing::TestParamInfo<row_case>& i) { return std::string(i.param.name); });

// Every index on every pattern row, and a mixed row, against the patterns
// written out in the test; 13 pixels end in a partial byte.
TEST(DitherRowTable, MatchesEveryIndexAndPatternRow) {
    std::vector<int> mixed;
    for (int i = 0; i < 29; ++i) mixed.push_back((i * 7 + i / 3) % 16);
    for (int phase = 0; phase < 8; ++phase) {
        for (int c = 0; c < 16; ++c) {
            SCOPED_TRACE("index " + std::to_string(c) + " pattern row " + std::to_string(phase));
            std::vector<int> uniform(13, c);
            EXPECT_EQ(sent(uniform, phase), testref::dither_row(uniform, phase));
        }
        SCOPED_TRACE("mixed row, pattern row " + std::to_string(phase));
        EXPECT_EQ(sent(mixed, phase), testref::dither_row(mixed, phase));
    }
}

// The widest row a header can give: 32767 pixels, 4096 bytes.
TEST(DitherRowTable, WidestRow) {
    std::vector<int> row;
    for (int i = 0; i < 32767; ++i) row.push_back((i * 11 + i / 64) % 16);
    for (int phase : {0, 3}) {
        SCOPED_TRACE("pattern row " + std::to_string(phase));
        EXPECT_EQ(sent(row, phase), testref::dither_row(row, phase));
    }
}

// Random rows of every width 1–130 on every pattern row: the word-at-a-time
// kernel against the dot-by-dot model.
TEST(DitherRowTable, RandomRowsOfEveryWidthAndPhase) {
    std::mt19937 rng(11);
    for (int width = 1; width <= 130; ++width)
        for (int phase = 0; phase < 8; ++phase) {
            std::vector<int> row(static_cast<std::size_t>(width));
            for (int& c : row) c = static_cast<int>(rng() % 16);
            ASSERT_EQ(sent(row, phase), testref::dither_row(row, phase)) << width << " pixels, phase " << phase;
        }
}

}  // namespace
