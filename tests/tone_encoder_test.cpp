// Files that today's encoders write (netpbm, ImageMagick, GraphicsMagick,
// Pillow), each made from a photograph-like picture and from a test page,
// printed with -g and with -g -i. netpbm decodes each file into its grey
// map; the printed dots, read back from the printer data, must follow it
// block by block.
//
// The measure itself is checked on every file too: netpbm's own ordered
// dither of the same grey map passes it, and the classic prints of files
// with a known fault (a negative, a palette taken by index) fail it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "darkness.h"
#include "pcx_decoder.h"
#include "pcx_writer.h"
#include "pictures.h"
#include "print_job.h"
#include "run.h"

namespace {

using testpcx::bytes;

constexpr double mean_limit = 0.02;
constexpr double block_limit = 0.10;

const char* const netpbm = "/usr/bin/ppmtopcx";
const char* const magick = "/usr/bin/convert";
const char* const gmagick = "/usr/bin/gm";
const char* const python = "/usr/bin/python3";

bool have(const char* tool) { return ::access(tool, X_OK) == 0; }

bool have_pillow() {
    if (!have(python)) return false;
    testrun::scratch dir;
    return testrun::shell(std::string(python) + " -c 'import PIL.Image'", dir.dir).status == 0;
}

// Pillow, given the source picture, writes a file of one of its modes.
std::string pillow(const std::string& mode) {
    std::string open = "PIL.Image.open(\"src.ppm\")";
    std::string img = mode == "RGB" ? open : open + ".convert(\"" + mode + "\")";
    return std::string(python) + " -c 'import PIL.Image; " + img + ".save(\"out.pcx\")'";
}

enum class source { rgb, rgba };

struct kind {
    const char* name;
    const char* tool;
    source src;
    std::string encode;  // shell command in the scratch folder: src.ppm or src.pam → out.pcx
    int bits_per_pixel, nplanes;
    const char* type;  // the console's type word
};

const std::string std_palette = "/usr/share/netpbm/pcxstd.ppm";

std::vector<kind> kinds() {
    const std::string q = "pnmquant -quiet ";
    return {
        {"NetpbmDefault", netpbm, source::rgb, "ppmtopcx -quiet src.ppm > out.pcx", 8, 3, "24-bit color"},
        {"NetpbmDefault256", netpbm, source::rgb, q + "256 src.ppm | ppmtopcx -quiet > out.pcx", 8, 1, "256 color"},
        {"NetpbmTwoColoursOnePlane", netpbm, source::rgb, q + "2 src.ppm | ppmtopcx -quiet > out.pcx", 1, 1,
         "monochrome"},
        {"NetpbmBlackAndWhite", netpbm, source::rgb, "ppmtopgm src.ppm | pgmtopbm -fs | ppmtopcx -quiet > out.pcx", 1,
         1, "monochrome"},
        {"NetpbmFourColoursTwoPlanes", netpbm, source::rgb, q + "4 src.ppm | ppmtopcx -quiet > out.pcx", 1, 2,
         "4 color"},
        {"NetpbmEightColoursThreePlanes", netpbm, source::rgb, q + "8 src.ppm | ppmtopcx -quiet > out.pcx", 1, 3,
         "8 color"},
        {"NetpbmSixteenColoursFourPlanes", netpbm, source::rgb, q + "16 src.ppm | ppmtopcx -quiet > out.pcx", 1, 4,
         "16 color"},
        {"Netpbm8Bit", netpbm, source::rgb, q + "16 src.ppm | ppmtopcx -quiet -8bit > out.pcx", 8, 1, "256 color"},
        {"Netpbm24Bit", netpbm, source::rgb, q + "16 src.ppm | ppmtopcx -quiet -24bit > out.pcx", 8, 3, "24-bit color"},
        {"NetpbmPacked2Bit", netpbm, source::rgb, q + "4 src.ppm | ppmtopcx -quiet -packed > out.pcx", 2, 1, "4 color"},
        {"NetpbmPacked4Bit", netpbm, source::rgb, q + "16 src.ppm | ppmtopcx -quiet -packed > out.pcx", 4, 1,
         "16 color"},
        {"NetpbmStdPalette", netpbm, source::rgb,
         "pnmremap -quiet -mapfile=" + std_palette + " src.ppm | ppmtopcx -quiet -stdpalette > out.pcx", 1, 4,
         "16 color"},
        {"MagickTrueColor", magick, source::rgb, "/usr/bin/convert src.ppm -type TrueColor out.pcx", 8, 3,
         "24-bit color"},
        {"MagickPalette", magick, source::rgb, "/usr/bin/convert src.ppm -type Palette out.pcx", 8, 1, "256 color"},
        {"MagickSixteenColours", magick, source::rgb, "/usr/bin/convert src.ppm -colors 16 out.pcx", 8, 1, "256 color"},
        {"MagickGrayscale", magick, source::rgb, "/usr/bin/convert src.ppm -type Grayscale out.pcx", 8, 3,
         "24-bit color"},
        {"MagickBilevel", magick, source::rgb, "/usr/bin/convert src.ppm -type Bilevel out.pcx", 8, 3, "24-bit color"},
        {"MagickTrueColorAlpha", magick, source::rgba, "/usr/bin/convert src.pam -type TrueColorAlpha out.pcx", 8, 4,
         "32-bit color"},
        {"GraphicsMagickDefault", gmagick, source::rgb, "/usr/bin/gm convert src.ppm out.pcx", 8, 3, "24-bit color"},
        {"PillowMode1", python, source::rgb, pillow("1"), 1, 1, "monochrome"},
        {"PillowModeL", python, source::rgb, pillow("L"), 8, 1, "256 color"},
        {"PillowModeP", python, source::rgb, pillow("P"), 8, 1, "256 color"},
        {"PillowModeRGB", python, source::rgb, pillow("RGB"), 8, 3, "24-bit color"},
    };
}

enum class scene { photograph, test_page };

struct fixture_case {
    kind k;
    scene s;
};

std::string case_name(const fixture_case& c) {
    return std::string(c.k.name) + (c.s == scene::photograph ? "Photograph" : "TestPage");
}

void PrintTo(const fixture_case& c, std::ostream* os) { *os << case_name(c); }

std::vector<fixture_case> all_cases() {
    std::vector<fixture_case> v;
    for (const kind& k : kinds())
        for (scene s : {scene::photograph, scene::test_page}) v.push_back({k, s});
    return v;
}

// Widths that are not a multiple of 8 or 16, so that every layout has line
// padding and a part byte at the right edge.
testpic::picture source_picture(const fixture_case& c) {
    testpic::picture p = c.s == scene::photograph ? testpic::photograph(333, 250) : testpic::test_page(301, 224);
    return c.k.src == source::rgba ? testpic::with_alpha(p) : p;
}

// The file an encoder wrote and the grey map of the image it holds.
struct encoded {
    bytes pcx;
    testtone::grey_map image;
    int width = 0, height = 0, bytes_per_line = 0;
};

// netpbm's pcxtoppm decodes the file. It reads a fourth plane as a
// brightness to multiply with, not as alpha over white paper, so a file
// with alpha is checked to hold the source's colours and alpha exactly, and
// Pillow lays the source over white.
encoded encode(const fixture_case& c, const testrun::scratch& dir) {
    const testpic::picture pic = source_picture(c);
    if (c.k.src == source::rgba) {
        testpic::write_pam(dir.path("src.pam"), pic);
        bytes raw;
        for (const auto& px : pic.px)
            raw.insert(raw.end(), {static_cast<std::uint8_t>(px.r), static_cast<std::uint8_t>(px.g),
                                   static_cast<std::uint8_t>(px.b), static_cast<std::uint8_t>(px.a)});
        testpcx::write_file(dir.path("src.rgba"), raw);
    } else {
        testpic::write_ppm(dir.path("src.ppm"), pic);
    }
    auto r = testrun::shell(c.k.encode, dir.dir);
    if (r.status != 0) ADD_FAILURE() << c.k.encode << ": " << r.err;
    encoded e;
    e.pcx = testpcx::read_file(dir.path("out.pcx"));
    const auto decoded = testpcxdec::decode(e.pcx);
    e.width = decoded.width;
    e.height = decoded.height;
    e.bytes_per_line = decoded.bytes_per_line;

    std::string to_grey = "pcxtoppm out.pcx | ppmtopgm > ref.pgm";
    if (c.k.src == source::rgba) {
        int wrong = 0;
        const int bpl = decoded.bytes_per_line;
        for (int y = 0; y < pic.height; ++y)
            for (int x = 0; x < pic.width; ++x) {
                const std::uint8_t* row = decoded.data.data() + static_cast<std::size_t>(y * 4 * bpl + x);
                const auto& px = pic.at(x, y);
                wrong += row[0] != px.r || row[bpl] != px.g || row[2 * bpl] != px.b || row[3 * bpl] != px.a;
            }
        EXPECT_EQ(wrong, 0) << "pixels whose colour or alpha the encoder changed";
        to_grey =
            std::string(python) + " -c 'import PIL.Image as I; s = I.frombytes(\"RGBA\", (" +
            std::to_string(pic.width) + ", " + std::to_string(pic.height) +
            "), open(\"src.rgba\", \"rb\").read()); "
            "I.alpha_composite(I.new(\"RGBA\", s.size, (255, 255, 255, 255)), s).convert(\"L\").save(\"ref.pgm\")'";
    }
    r = testrun::shell(to_grey, dir.dir);
    if (r.status != 0) ADD_FAILURE() << to_grey << ": " << r.err;
    e.image = testtone::read_pgm(testrun::slurp(dir.path("ref.pgm")));
    return e;
}

class Encoded : public ::testing::TestWithParam<fixture_case> {
  protected:
    void SetUp() override {
        const kind& k = GetParam().k;
        if (!have(k.tool) || !have("/usr/bin/pcxtoppm")) GTEST_SKIP() << k.tool << " or netpbm is not installed";
        if (k.tool == python && !have_pillow()) GTEST_SKIP() << "Pillow is not installed";
        if (k.src == source::rgba && !have_pillow()) GTEST_SKIP() << "Pillow is not installed";
    }
};

// Every bit right of the width is 0, and every row has the width's bytes.
int bits_past_width(const std::vector<bytes>& rows, int width) {
    int n = 0;
    const std::size_t want = static_cast<std::size_t>((width + 7) / 8);
    for (const auto& r : rows) {
        if (r.size() != want) return -1;
        if (width & 7) n += (r.back() & (0xFF >> (width & 7))) != 0;
    }
    return n;
}

TEST_P(Encoded, PrintsAsTheImageLooks) {
    testrun::scratch dir;
    const encoded e = encode(GetParam(), dir);
    const auto pic = testpcxdec::decode(e.pcx);
    ASSERT_EQ(pic.bits_per_pixel, GetParam().k.bits_per_pixel);
    ASSERT_EQ(pic.nplanes, GetParam().k.nplanes);
    ASSERT_EQ(e.image.width, e.width);
    ASSERT_EQ(e.image.height, e.height);

    std::vector<bytes> positive;
    for (bool negative : {false, true}) {
        SCOPED_TRACE(negative ? "-g -i" : "-g");
        auto p =
            testjob::print(e.pcx, negative ? std::vector<std::string>{"-g", "-i"} : std::vector<std::string>{"-g"});
        EXPECT_EQ(p.run.status, 0);
        EXPECT_EQ(p.run.out, testcon::printed(e.width, e.height, e.bytes_per_line, GetParam().k.type));
        EXPECT_TRUE(p.job.ended && !p.job.malformed);
        ASSERT_EQ(p.job.rows.size(), static_cast<std::size_t>(e.height));
        EXPECT_EQ(bits_past_width(p.job.rows, e.width), 0);
        const auto err = testtone::compare(e.image, p.job.rows, negative);
        EXPECT_LE(err.mean, mean_limit) << err.describe();
        EXPECT_LE(err.max, block_limit) << err.describe();
        if (!negative) {
            positive = p.job.rows;
            continue;
        }
        // The negative is the complement of the positive, dot for dot.
        int differ = 0;
        for (std::size_t y = 0; y < positive.size() && y < p.job.rows.size(); ++y)
            for (int x = 0; x < e.width; ++x)
                differ += testtone::dot(positive, x, static_cast<int>(y)) ==
                          testtone::dot(p.job.rows, x, static_cast<int>(y));
        EXPECT_EQ(differ, 0) << "dots that are not the complement of the positive";
    }
}

// netpbm's own 8 × 8 ordered dither of the same grey map passes the measure:
// the limits ask no more of the printed page than an ordered dither gives.
TEST_P(Encoded, MeasurePassesNetpbmsDither) {
    if (!have("/usr/bin/pgmtopbm")) GTEST_SKIP() << "netpbm is not installed";
    testrun::scratch dir;
    const encoded e = encode(GetParam(), dir);
    auto r = testrun::shell("pgmtopbm -dither8 ref.pgm > dither.pbm", dir.dir);
    ASSERT_EQ(r.status, 0) << r.err;
    const auto err = testtone::compare(e.image, testtone::read_pbm_rows(testrun::slurp(dir.path("dither.pbm"))), false);
    EXPECT_LE(err.mean, mean_limit) << err.describe();
    EXPECT_LE(err.max, block_limit) << err.describe();
}

INSTANTIATE_TEST_SUITE_P(Files, Encoded, ::testing::ValuesIn(all_cases()),
                         [](const ::testing::TestParamInfo<fixture_case>& i) { return case_name(i.param); });

// The classic print of these files, which reads colour indices by their
// number and 1 bits as dots, is far off on each: the measure catches it.
struct classic_case {
    const char* kind;
    std::vector<std::string> switches;
};

void PrintTo(const classic_case& c, std::ostream* os) { *os << c.kind; }

class ClassicPrint : public ::testing::TestWithParam<classic_case> {};

TEST_P(ClassicPrint, FailsTheMeasure) {
    fixture_case fc{};
    bool found = false;
    for (const kind& k : kinds())
        if (std::string(k.name) == GetParam().kind) fc = {k, scene::photograph}, found = true;
    ASSERT_TRUE(found);
    if (!have(fc.k.tool) || !have("/usr/bin/pcxtoppm")) GTEST_SKIP() << fc.k.tool << " or netpbm is not installed";
    if (fc.k.tool == python && !have_pillow()) GTEST_SKIP() << "Pillow is not installed";
    testrun::scratch dir;
    const encoded e = encode(fc, dir);
    auto p = testjob::print(e.pcx, GetParam().switches);
    ASSERT_EQ(p.run.status, 0) << p.run.out;
    const auto err = testtone::compare(e.image, p.job.rows, false);
    EXPECT_TRUE(err.mean > mean_limit || err.max > block_limit) << err.describe();
}

const classic_case classic_cases[] = {
    {"PillowModeL", {}},                     // palette indices printed as the 16 patterns: almost blank
    {"NetpbmSixteenColoursFourPlanes", {}},  // plane bits as pattern numbers
    {"NetpbmBlackAndWhite", {}},             // 1 = white printed as dots: a negative
};

INSTANTIATE_TEST_SUITE_P(Files, ClassicPrint, ::testing::ValuesIn(classic_cases),
                         [](const ::testing::TestParamInfo<classic_case>& i) { return std::string(i.param.kind); });

}  // namespace
