// Monochrome images end to end: the runs as encoded, the rows the printer
// receives, byte for byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pcl_reader.h"
#include "pcx_writer.h"
#include "print_job.h"

namespace {

using testpcx::bytes;
using rows_t = std::vector<bytes>;

struct mono_case {
    const char* name;
    int width, bytes_per_line, rows;
    bytes encoded;  // image data exactly as in the file
    bool invert;
    rows_t expected;
};

bytes repeat(std::size_t n, std::uint8_t v) { return bytes(n, v); }

// Varied data, so that a byte sent out of place shows.
bytes varied(std::size_t n) {
    bytes d(n);
    for (std::size_t i = 0; i < n; ++i) d[i] = static_cast<std::uint8_t>(i * 37 + 11);
    return d;
}

rows_t lines(const bytes& d, std::size_t bpl, std::uint8_t last_mask) {
    rows_t out;
    for (std::size_t i = 0; i < d.size(); i += bpl) {
        out.emplace_back(d.begin() + static_cast<long>(i), d.begin() + static_cast<long>(i + bpl));
        out.back().back() &= last_mask;
    }
    return out;
}

std::vector<mono_case> cases() {
    const bytes v = varied(160);
    const bytes wide = varied(2 * 4096);
    return {
        {"RowInRunsOf63And17",
         640,
         80,
         2,
         {0xFF, 0x5A, 0xD1, 0x5A, 0xFF, 0x21, 0xD1, 0x21},
         false,
         {repeat(80, 0x5A), repeat(80, 0x21)}},
        {"RunsCrossRows", 16, 2, 3, {0xC3, 0x11, 0xC3, 0x22}, false, {{0x11, 0x11}, {0x11, 0x22}, {0x22, 0x22}}},
        // The zero run's value 0xC2 must be swallowed, not read as a run of two.
        {"RunOfLengthZero", 16, 2, 1, {0xC0, 0xC2, 0x12, 0x34}, false, {{0x12, 0x34}}},
        {"EndsEarly", 16, 2, 3, {0x12}, false, {{0x12, 0xFF}, {0xFF, 0xFF}, {0xFF, 0xFF}}},
        {"EndsEarlyInverted", 16, 2, 3, {0x12}, true, {{0xED, 0x00}, {0x00, 0x00}, {0x00, 0x00}}},
        {"HeaderOnlyOddWidth", 12, 2, 2, {}, false, {{0xFF, 0xF0}, {0xFF, 0xF0}}},
        {"HeaderOnlyOddWidthInverted", 12, 2, 2, {}, true, {{0x00, 0x00}, {0x00, 0x00}}},
        {"Inverted", 16, 2, 1, {0x0F, 0xC1, 0xC3}, true, {{0xF0, 0x3C}}},
        {"WidthMultipleOf8KeepsLastByte", 16, 2, 2, {0x81, 0x7E, 0xC2, 0xFF}, false, {{0x81, 0x7E}, {0xFF, 0xFF}}},
        {"WidthMultipleOf8KeepsLastByteInverted",
         16,
         2,
         2,
         {0x81, 0x7E, 0xC2, 0xFF},
         true,
         {{0x7E, 0x81}, {0x00, 0x00}}},
        {"Width640KeepsThe80thByte", 640, 80, 2, testpcx::encode_runs(v), false, lines(v, 80, 0xFF)},
        {"Width635MasksThe80thByte", 635, 80, 2, testpcx::encode_runs(v), false, lines(v, 80, 0xE0)},
        // The widest row a header can give.
        {"Width32767", 32767, 4096, 2, testpcx::encode_runs(wide), false, lines(wide, 4096, 0xFE)},
        {"Width8In2ByteLineInverted", 8, 2, 2, {0xC4, 0x0F}, true, {{0xF0, 0x00}, {0xF0, 0x00}}},
        {"PaddedLine", 20, 4, 1, testpcx::encode_runs({0xAB, 0xCD, 0xEF, 0x99}), false, {{0xAB, 0xCD, 0xE0, 0x00}}},
        {"PaddedLineInverted",
         20,
         4,
         1,
         testpcx::encode_runs({0xAB, 0xCD, 0xEF, 0x99}),
         true,
         {{0x54, 0x32, 0x10, 0x00}}},
        {"PaddedLineAllSet", 20, 4, 1, {0xC4, 0xFF}, false, {{0xFF, 0xFF, 0xF0, 0x00}}},
        {"PaddedLineAllClearInverted", 20, 4, 1, {0xC4, 0x00}, true, {{0xFF, 0xFF, 0xF0, 0x00}}},
        // Three bytes of the run lie past the last row; the byte after it is never read.
        {"LastRunPastLastRow", 16, 2, 2, {0xC7, 0x3C, 0x11}, false, {{0x3C, 0x3C}, {0x3C, 0x3C}}},
    };
}

void PrintTo(const mono_case& c, std::ostream* os) { *os << c.name; }

class Mono : public ::testing::TestWithParam<mono_case> {};

TEST_P(Mono, PrintsRowsByteForByte) {
    const mono_case& c = GetParam();
    testpcx::image im;
    im.xmax = c.width - 1;
    im.ymax = c.rows - 1;
    im.bytes_per_line = c.bytes_per_line;

    auto p = testjob::print(testpcx::raw(im, c.encoded),
                            c.invert ? std::vector<std::string>{"-i"} : std::vector<std::string>{});
    EXPECT_EQ(p.run.status, 0);
    EXPECT_EQ(p.run.out, testcon::printed(c.width, c.rows, c.bytes_per_line, "monochrome"));
    EXPECT_EQ(p.job.rows, c.expected);
    // The whole file: one transfer command per row and nothing after the last
    // row but the end-raster command.
    EXPECT_EQ(p.prn, testjob::expected_prn(c.expected));
}

INSTANTIATE_TEST_SUITE_P(Cases, Mono, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<mono_case>& i) { return std::string(i.param.name); });

}  // namespace
