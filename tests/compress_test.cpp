// The row coder in process: every raster of the edge-case table, in each
// compression, read back by the tests' own PCL reader and compared with the
// rows it was given; and the shortest forms at the limits of each mode.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "pcl/compress.h"
#include "pcl_reader.h"
#include "raster_cases.h"

namespace testraster {
void PrintTo(const raster_case& c, std::ostream* os) { *os << c.name; }
}  // namespace testraster

namespace {

using testpcl::bytes;
using testraster::raster_case;

struct coded {
    std::string job;
    bool within_bounds = true;  // no call appended more than coder_most said before it
};

// A whole job around the coder's output, with the slack after each row
// filled with junk that must never reach the printer.
coded encode(const raster_case& rc, int compression) {
    const int room = rc.n + 64;
    row_coder c;
    coder_open(c, compression, rc.n, room);
    std::vector<std::uint8_t> out((rc.rows.size() + 1) * static_cast<std::size_t>(coder_bound(rc.n)) + coder_end_bound);
    std::uint8_t* p = out.data();
    coded r;
    auto check = [&](std::uint8_t* before, int most) { r.within_bounds &= p - before <= most; };
    for (const bytes& row : rc.rows) {
        std::memcpy(coder_room(c), row.data(), row.size());
        std::memset(coder_room(c) + rc.n, 0xEE, static_cast<std::size_t>(room - rc.n));
        const int most = coder_most(c);
        std::uint8_t* before = p;
        p = coder_put(c, p);
        check(before, most);
    }
    const int most = coder_most(c);
    std::uint8_t* before = p;
    p = coder_end(c, p);
    check(before, most);
    r.job = testpcl::start(0, 0, 100) + std::string(out.data(), p) + testpcl::end_raster;
    return r;
}

std::string plain(const raster_case& rc) {
    std::string s = testpcl::start(0, 0, 100);
    for (const bytes& row : rc.rows) s += testpcl::row(row);
    return s + testpcl::end_raster;
}

using coder_case = std::tuple<raster_case, int>;

std::string name_of(const coder_case& c) {
    const int m = std::get<1>(c);
    return std::get<0>(c).name + (m == pcl_compress_auto ? "_auto" : "_mode" + std::to_string(m));
}

class RowCoder : public testing::TestWithParam<coder_case> {};

TEST_P(RowCoder, PrinterDecodesTheSameDots) {
    const auto& [rc, compression] = GetParam();
    const coded got = encode(rc, compression);
    const testpcl::decoded d = testpcl::decode(got.job);
    ASSERT_EQ(d.problem, "");
    EXPECT_TRUE(d.ended);
    EXPECT_EQ(d.after_end, "");
    EXPECT_EQ(d.start, testpcl::start(0, 0, 100));
    EXPECT_EQ(d.rows, testpcl::dots_of(rc.rows));
    EXPECT_TRUE(got.within_bounds);

    // Each mode is set just before the first row that needs it, and 0 is
    // set again for whatever the printer is sent next.
    EXPECT_EQ(d.end_mode, 0);
    EXPECT_EQ(d.idle_modes, 0);
    if (compression == pcl_compress_auto) {
        EXPECT_LE(got.job.size(), plain(rc).size());
    } else {
        for (int m : d.row_modes) EXPECT_EQ(m, compression);
    }
}

INSTANTIATE_TEST_SUITE_P(EdgeCases, RowCoder,
                         testing::Combine(testing::ValuesIn(testraster::cases()),
                                          testing::Values(2, 3, pcl_compress_auto)),
                         [](const auto& p) { return name_of(p.param); });

TEST(RowCoderPlain, ModeZeroSendsEveryRowWhole) {
    for (const raster_case& rc : testraster::cases()) EXPECT_EQ(encode(rc, 0).job, plain(rc)) << rc.name;
}

TEST(RowCoderAuto, BlankRowsAreSkippedInOneCommand) {
    raster_case rc{"blank", 8, {bytes(8, 0), bytes(8, 0), bytes(8, 0), bytes{1}, bytes(8, 0), bytes(8, 0)}};
    rc.rows[3].resize(8, 0);
    const testpcl::decoded d = testpcl::decode(encode(rc, pcl_compress_auto).job);
    EXPECT_EQ(d.skips, 2);
    EXPECT_EQ(d.row_modes.size(), 1u);
}

// Every value a command carries, by its letter.
std::vector<long> values_of(const std::string& job, char letter) {
    std::vector<long> v;
    for (std::size_t i = job.find("\x1b*b"); i != std::string::npos; i = job.find("\x1b*b", i + 1)) {
        std::size_t j = i + 3;
        while (j < job.size() && job[j] >= '0' && job[j] <= '9') ++j;
        if (j > i + 3 && j < job.size() && job[j] == letter) v.push_back(std::stol(job.substr(i + 3, j - i - 3)));
    }
    return v;
}

// PCL takes values up to 32767: longer runs of blank rows take several
// skips, and a row no chosen mode can carry in 32767 bytes goes in mode 0.
TEST(RowCoderLimits, NoCommandValuePast32767) {
    raster_case tall{"tall", 1, std::vector<bytes>(70000, bytes{0})};
    tall.rows.push_back(bytes{0x80});
    tall.rows.resize(tall.rows.size() + 40000, bytes{0});
    const std::string job = encode(tall, pcl_compress_auto).job;
    const testpcl::decoded d = testpcl::decode(job);
    EXPECT_EQ(d.rows, testpcl::dots_of(tall.rows));
    EXPECT_EQ(values_of(job, 'Y'), (std::vector<long>{32767, 32767, 4466, 32767, 7233}));

    const raster_case wide{"wide", 32767, {testraster::noise(32767, 5), testraster::noise(32767, 6)}};
    for (int compression : {2, 3, pcl_compress_auto}) {
        const coded got = encode(wide, compression);
        const testpcl::decoded w = testpcl::decode(got.job);
        EXPECT_EQ(w.problem, "") << compression;
        EXPECT_EQ(w.rows, testpcl::dots_of(wide.rows)) << compression;
        EXPECT_TRUE(got.within_bounds) << compression;
        for (long v : values_of(got.job, 'W')) EXPECT_LE(v, 32767) << compression;
        EXPECT_EQ(w.row_modes, (std::vector<int>{0, 0})) << compression;
    }
}

// The automatic choice against every sequence of modes for the first rows
// of each raster: none is cheaper. A row costs its transfer command and data
// in its mode, each change of mode a mode command, and ending in 2 or 3 the
// one that sets 0 again; rows skipped cost the same in every sequence.
TEST(RowCoderAuto, NoSequenceOfModesIsCheaper) {
    auto digits = [](long v) { return static_cast<long>(std::to_string(v).size()); };
    for (raster_case rc : testraster::cases()) {
        if (rc.rows.size() > 7) rc.rows.resize(7);
        std::vector<std::array<long, 3>> cost;  // each non-blank row in modes 0, 2, 3
        bytes seed_row(static_cast<std::size_t>(rc.n), 0);
        bytes out(static_cast<std::size_t>(coder_bound(rc.n)));
        for (const bytes& row : rc.rows) {
            const bytes dots = testpcl::dots_of(row);
            if (dots.empty()) {
                seed_row.assign(seed_row.size(), 0);
                continue;
            }
            const int k = static_cast<int>(dots.size());
            const long len[3] = {k, packbits_row(row.data(), k, out.data()) - out.data(),
                                 delta_row(row.data(), seed_row.data(), rc.n, out.data()) - out.data()};
            std::array<long, 3> c{};
            for (int m = 0; m < 3; ++m) c[static_cast<std::size_t>(m)] = 4 + digits(len[m]) + len[m];
            cost.push_back(c);
            seed_row = row;
        }
        const std::string job = encode(rc, pcl_compress_auto).job;
        const testpcl::decoded d = testpcl::decode(job);
        long frame = static_cast<long>(testpcl::start(0, 0, 100).size() + testpcl::end_raster.size());
        // The skip commands, as sent: each counts its rows in decimal.
        for (std::size_t i = 0, run = 0; i <= d.rows.size(); ++i) {
            if (i < d.rows.size() && d.rows[i].empty()) {
                ++run;
                continue;
            }
            if (run) frame += 4 + digits(static_cast<long>(run));
            run = 0;
        }
        long best = -1;
        std::size_t ways = 1;
        for (std::size_t i = 0; i < cost.size(); ++i) ways *= 3;
        for (std::size_t w = 0; w < ways; ++w) {
            long total = 0;
            int mode = 0;
            std::size_t code = w;
            for (const auto& c : cost) {
                const int m = static_cast<int>(code % 3);
                code /= 3;
                if (m != mode) total += 5;
                mode = m;
                total += c[static_cast<std::size_t>(m)];
            }
            if (mode != 0) total += 5;
            if (best < 0 || total < best) best = total;
        }
        EXPECT_EQ(static_cast<long>(job.size()), frame + best) << rc.name;
    }
}

// Offsets of one changed byte in a delta row: up to 30 in the command byte,
// then one more byte, where each 255 calls for yet another.
struct delta_form {
    int offset;
    bytes expected;
};

TEST(DeltaRow, OffsetsTakeTheFewestBytes) {
    const delta_form forms[] = {
        {0, {0x00, 0xCC}},
        {30, {0x1E, 0xCC}},
        {31, {0x1F, 0x00, 0xCC}},
        {285, {0x1F, 0xFE, 0xCC}},
        {286, {0x1F, 0xFF, 0x00, 0xCC}},
        {540, {0x1F, 0xFF, 0xFE, 0xCC}},
        {541, {0x1F, 0xFF, 0xFF, 0x00, 0xCC}},
    };
    for (const delta_form& f : forms) {
        const int n = 600;
        bytes seed_row(n, 0x33), row = seed_row;
        row[static_cast<std::size_t>(f.offset)] = 0xCC;
        bytes out(static_cast<std::size_t>(coder_bound(n)));
        const auto len = delta_row(row.data(), seed_row.data(), n, out.data()) - out.data();
        EXPECT_EQ(bytes(out.begin(), out.begin() + len), f.expected) << "offset " << f.offset;
    }
}

TEST(DeltaRow, ChangedRunsSplitIntoEights) {
    for (int len = 1; len <= 17; ++len) {
        const int n = 40;
        bytes seed_row(n, 0x0F), row = seed_row;
        for (int i = 0; i < len; ++i) row[static_cast<std::size_t>(3 + i)] = 0xF0;
        bytes out(static_cast<std::size_t>(coder_bound(n)));
        const auto got = delta_row(row.data(), seed_row.data(), n, out.data()) - out.data();
        EXPECT_EQ(got, len + (len + 7) / 8) << len << " changed bytes";
        EXPECT_EQ(out[0], ((std::min(len, 8) - 1) << 5) | 3) << len << " changed bytes";
    }
}

// PackBits: a repeat carries 2 to 128 bytes in two bytes, a literal 1 to 128
// after one count byte.
TEST(PackBitsRow, RunsAndLiteralsTakeTheFewestBytes) {
    const struct {
        int len;
        long repeat, literal;
    } sizes[] = {
        {2, 2, 3}, {3, 2, 4}, {127, 2, 128}, {128, 2, 129}, {129, 4, 131}, {255, 4, 257}, {256, 4, 258}, {257, 6, 260},
    };
    for (const auto& s : sizes) {
        bytes out(static_cast<std::size_t>(coder_bound(s.len)));
        const bytes run(static_cast<std::size_t>(s.len), 0x7E);
        EXPECT_EQ(packbits_row(run.data(), s.len, out.data()) - out.data(), s.repeat) << "repeat of " << s.len;
        const bytes lit = testraster::distinct(s.len, 3);
        EXPECT_EQ(packbits_row(lit.data(), s.len, out.data()) - out.data(), s.literal) << "literal of " << s.len;
    }
}

// Pairs inside a literal stay in it; a pair between repeats is one itself.
TEST(PackBitsRow, PairsJoinTheLiteralTheyInterrupt) {
    const bytes inside{1, 2, 3, 3, 4, 5}, between{7, 7, 7, 5, 5, 9, 9, 9};
    bytes out(64);
    EXPECT_EQ(packbits_row(inside.data(), 6, out.data()) - out.data(), 7);
    EXPECT_EQ(packbits_row(between.data(), 8, out.data()) - out.data(), 6);
}

}  // namespace
