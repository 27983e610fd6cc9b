// dither_row in process: the printer stream is a memory buffer, and what
// lands in it is compared byte for byte.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "dither_model.h"
#include "pcl/pcl.h"
#include "pcl_reader.h"

namespace {

using testpcl::bytes;

// Everything one dither_row call sends.
std::string sent(const std::vector<int>& indices, int phase) {
    std::vector<std::uint16_t> row(indices.begin(), indices.end());
    char* buf = nullptr;
    std::size_t len = 0;
    prt_fp = open_memstream(&buf, &len);
    if (!prt_fp) throw std::runtime_error("open_memstream");
    dither_row(row.data(), static_cast<int>(row.size()), phase);
    std::fclose(prt_fp);
    prt_fp = nullptr;
    std::string s(buf, len);
    std::free(buf);
    return s;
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
            EXPECT_EQ(sent(uniform, phase), testpcl::row(testdither::row(uniform, phase)));
        }
        SCOPED_TRACE("mixed row, pattern row " + std::to_string(phase));
        EXPECT_EQ(sent(mixed, phase), testpcl::row(testdither::row(mixed, phase)));
    }
}

// The widest row a header can give: 32767 pixels, 4096 bytes.
TEST(DitherRowTable, WidestRow) {
    std::vector<int> row;
    for (int i = 0; i < 32767; ++i) row.push_back((i * 11 + i / 64) % 16);
    for (int phase : {0, 3}) {
        SCOPED_TRACE("pattern row " + std::to_string(phase));
        EXPECT_EQ(sent(row, phase), testpcl::row(testdither::row(row, phase)));
    }
}

}  // namespace
