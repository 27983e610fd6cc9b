// Compressed jobs end to end, with the built binary: each image is printed
// plain and with -c, -c2 and -c3, and every compressed job, read back by the
// tests' own PCL reader, must give the printer the plain job's dots, with
// the same console text and exit status, and no more bytes than the plain
// job or netpbm's pbmtolj -compress would send for those dots.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "pcl_reader.h"
#include "pcx_writer.h"
#include "print_job.h"
#include "raster_cases.h"
#include "run.h"

namespace {

using testpcx::bytes;

struct fixture {
    std::string name;
    bytes pcx;
    std::vector<std::string> switches;
    int dpi = 100;
};

void PrintTo(const fixture& f, std::ostream* os) { *os << f.name; }

// A monochrome image whose decoded lines are the rows (inverted in the file
// when the job inverts them back).
bytes mono_of(const testraster::raster_case& rc, bool inverted) {
    testpcx::image im;
    im.xmax = rc.n * 8 - 1;
    im.ymax = static_cast<int>(rc.rows.size()) - 1;
    im.bytes_per_line = rc.n;
    for (const auto& r : rc.rows)
        for (std::uint8_t b : r) im.data.push_back(inverted ? static_cast<std::uint8_t>(~b) : b);
    return testpcx::encode(im);
}

testraster::raster_case raster(const std::string& name) {
    for (auto& rc : testraster::cases())
        if (rc.name == name) return rc;
    throw std::runtime_error("no raster case " + name);
}

// Flat areas, runs of every colour, rows repeated over the pattern height,
// and noise: dithered rows of every kind.
bytes color16_page() {
    const int w = 203, h = 48, bpl = 26;
    testpcx::image im = testpcx::typed(4, 1, w, h, bpl);
    std::uint32_t s = 16;
    for (int y = 0; y < h; ++y)
        for (int plane = 0; plane < 4; ++plane)
            for (int x = 0; x < bpl; ++x) {
                s = s * 1103515245u + 12345u;
                std::uint8_t b = 0;
                if (y < 16) b = static_cast<std::uint8_t>(((x / 4 + plane) & 1) ? 0xFF : 0x00);
                else if (y < 32) b = static_cast<std::uint8_t>(plane == 1 ? 0xF0 : 0x0F);
                else b = static_cast<std::uint8_t>(s >> 16);
                im.data.push_back(b);
            }
    return testpcx::encode(im);
}

bytes color256_page() {
    const int w = 150, h = 40, bpl = 150;
    testpcx::image im = testpcx::typed(1, 8, w, h, bpl);
    std::uint32_t s = 256;
    auto next = [&] {
        s = s * 1103515245u + 12345u;
        return static_cast<std::uint8_t>(s >> 16);
    };
    for (int i = 0; i < 768; ++i) im.palette.push_back(next());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < bpl; ++x) im.data.push_back(y < 20 ? static_cast<std::uint8_t>(x / 10) : next());
    return testpcx::encode(im);
}

// Noise in the padding bits past a width of 37 dots, which must never print.
bytes mono_past_width() {
    testpcx::image im = testpcx::mono(37, 21);
    std::uint32_t s = 7;
    for (auto& b : im.data) {
        s = s * 1103515245u + 12345u;
        b = static_cast<std::uint8_t>(s >> 16);
    }
    return testpcx::encode(im);
}

std::vector<fixture> fixtures() {
    std::vector<fixture> all;
    for (const auto& rc : testraster::cases()) all.push_back({rc.name, mono_of(rc, false), {}});
    all.push_back({"blank_rows_inverted", mono_of(raster("blank_rows_between_marks"), true), {"-i"}});
    all.push_back({"delta_offsets_600dpi", mono_of(raster("delta_offsets"), false), {"-r600"}, 600});
    all.push_back({"packbits_limits_moved", mono_of(raster("packbits_limits"), false), {"-x1", "-y0.5"}});
    all.push_back({"mono_past_width", mono_past_width(), {}});
    all.push_back({"color16", color16_page(), {}});
    all.push_back({"color16_inverted_300dpi", color16_page(), {"-i", "/R300"}, 300});
    all.push_back({"color256", color256_page(), {}});
    all.push_back({"color256_inverted_x1", color256_page(), {"-I", "-x1"}});
    return all;
}

std::vector<std::string> with(std::vector<std::string> switches, const std::string& more) {
    switches.push_back(more);
    return switches;
}

// What pbmtolj -compress writes for the dots of a plain job; -1 without netpbm.
long pbmtolj_bytes(const testpcl::job& plain, int dpi) {
    if (std::system("command -v pbmtolj >/dev/null 2>&1") != 0) return -1;
    std::size_t width = 0;
    for (const auto& r : plain.rows) width = std::max(width, r.size());
    std::string pbm = "P4\n" + std::to_string(width * 8) + " " + std::to_string(plain.rows.size()) + "\n";
    for (auto r : plain.rows) {
        r.resize(width, 0);
        pbm.append(r.begin(), r.end());
    }
    testrun::scratch dir;
    testpcx::write_file(dir.path("dots.pbm"), bytes(pbm.begin(), pbm.end()));
    const auto r =
        testrun::shell("pbmtolj -compress -resolution " + std::to_string(dpi) + " dots.pbm > dots.pcl", dir.dir);
    if (r.status != 0) throw std::runtime_error("pbmtolj failed: " + r.err);
    return static_cast<long>(testrun::slurp(dir.path("dots.pcl")).size());
}

class CompressedJob : public testing::TestWithParam<fixture> {};

TEST_P(CompressedJob, PrintsThePlainJobsDots) {
    const fixture& f = GetParam();
    const testjob::printed plain = testjob::print(f.pcx, f.switches);
    ASSERT_EQ(plain.run.status, 0) << plain.run.out;
    ASSERT_TRUE(plain.job.ended);

    // -c0 is no switch at all.
    const testjob::printed none = testjob::print(f.pcx, with(f.switches, "-c0"));
    EXPECT_EQ(none.prn, plain.prn);
    EXPECT_EQ(none.run.out, plain.run.out);

    const long netpbm = pbmtolj_bytes(plain.job, f.dpi);
    for (const char* c : {"-c", "-c2", "-c3"}) {
        SCOPED_TRACE(c);
        const testjob::printed got = testjob::print(f.pcx, with(f.switches, c));
        EXPECT_EQ(got.run.status, plain.run.status);
        EXPECT_EQ(got.run.out, plain.run.out);
        EXPECT_EQ(got.run.err, plain.run.err);

        const testpcl::decoded d = testpcl::decode(got.prn);
        ASSERT_EQ(d.problem, "");
        EXPECT_TRUE(d.ended);
        EXPECT_EQ(d.after_end, "");
        EXPECT_EQ(d.start, plain.job.start);
        EXPECT_EQ(d.rows, testpcl::dots_of(plain.job.rows));
        EXPECT_EQ(d.end_mode, 0);
        EXPECT_EQ(d.idle_modes, 0);
        if (c[2]) {
            for (int m : d.row_modes) EXPECT_EQ(m, c[2] - '0');
        } else {
            EXPECT_LE(got.prn.size(), plain.prn.size() + 16);
            if (netpbm >= 0) {
                EXPECT_LE(static_cast<long>(got.prn.size()), netpbm + 16);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Images, CompressedJob, testing::ValuesIn(fixtures()),
                         [](const auto& p) { return p.param.name; });

// An image type that cannot be printed: the compressed job sends the same
// frame with nothing in it, as the plain one does.
TEST(CompressedJobUnsupported, SameFrameAndMessage) {
    testpcx::image im = testpcx::mono(8, 1);
    im.bits_per_pixel = 2;
    const bytes pcx = testpcx::encode(im);
    const testjob::printed plain = testjob::print(pcx);
    const testjob::printed got = testjob::print(pcx, {"-c"});
    EXPECT_EQ(got.run.status, 1);
    EXPECT_EQ(got.run.out, plain.run.out);
    EXPECT_EQ(got.prn, plain.prn);
}

}  // namespace
