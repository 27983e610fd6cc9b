// Images written by encoders from elsewhere (netpbm, ImageMagick) print with
// every dot in its place. The source picture is made here; the encoder's file
// is read back with the test's own decoder, checked against the picture, and
// the printer's rows are compared with what the picture and the dither
// patterns give.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "console.h"
#include "dither_model.h"
#include "folder.h"
#include "pcx_decoder.h"
#include "pcx_writer.h"
#include "print_job.h"
#include "run.h"

namespace {

using testpcx::bytes;

const char* const ppmtopcx = "/usr/bin/ppmtopcx";
const char* const magick = "/usr/bin/convert";
const char* const graphicsmagick = "/usr/bin/gm";

// access returns 0 when the file exists and may be executed; otherwise the test is skipped rather
// than failed.
bool have(const char* tool) { return ::access(tool, X_OK) == 0; }

// Channels are ints, so computed colours and table bytes compare without narrowing.
struct rgb {
    int r, g, b;
    bool operator==(const rgb&) const = default;
};

// Entries are three bytes long, so entry 5 starts at byte 15. It reads the header's 16-colour map
// and the 256-colour palette alike.
rgb entry(const bytes& table, int i) {
    const std::size_t at = static_cast<std::size_t>(3 * i);
    return {table[at], table[at + 1], table[at + 2]};
}

// Raw PBM packs 8 pixels to a byte, 1 for black, highest bit leftmost, and pads a row to a whole
// byte. A 45-pixel row takes 6 bytes, the last with 5 pixels and 3 zero bits.
void write_pbm(const std::string& path, int w, int h, const std::function<bool(int, int)>& black) {
    std::ofstream f(path, std::ios::binary);
    f << "P4\n" << w << " " << h << "\n";
    for (int y = 0; y < h; ++y)
        for (int x0 = 0; x0 < w; x0 += 8) {
            int b = 0;
            for (int x = x0; x < x0 + 8 && x < w; ++x)
                if (black(x, y)) b |= 0x80 >> (x - x0);
            f.put(static_cast<char>(b));
        }
}

// Raw PPM with a maximum of 255 takes one byte a channel. The casts keep just the low 8 bits, so
// the colour function must stay within 0 to 255.
void write_ppm(const std::string& path, int w, int h, const std::function<rgb(int, int)>& colour) {
    std::ofstream f(path, std::ios::binary);
    f << "P6\n" << w << " " << h << "\n255\n";
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            rgb c = colour(x, y);
            f.put(static_cast<char>(c.r)).put(static_cast<char>(c.g)).put(static_cast<char>(c.b));
        }
}

// Runs an encoder in `dir`, then reads what it wrote.
bytes encode(const testrun::scratch& dir, const std::string& cmd, const std::string& out) {
    auto r = testrun::shell(cmd, dir.dir);
    // ADD_FAILURE, since the ASSERT macros need a function that returns void. The failure is
    // recorded and the read is still tried.
    if (r.status != 0) ADD_FAILURE() << cmd << ": " << r.err;
    return testpcx::read_file(dir.path(out));
}

using testjob::switches;

// An encoder's command line, the tool it needs and the encoding byte it writes.
struct encoder_case {
    const char* name;
    const char* tool;
    const char* command;
    // Byte 2 of a PCX header: 1 for run-length encoding, 0 for uncompressed data. Checking it
    // proves that the encoder wrote the variant the case is about.
    int encoding;
};

void PrintTo(const encoder_case& c, std::ostream* os) { *os << c.name; }

class Monochrome : public ::testing::TestWithParam<encoder_case> {};

TEST_P(Monochrome, FromPbm) {
    const encoder_case& c = GetParam();
    if (!have(c.tool)) GTEST_SKIP() << c.tool << " is not installed";
    const int w = 45, h = 21;
    // The width of 45 leaves a partly used last byte. Pixel (0, 0) gives 0 and is black; pixel (2,
    // 1) gives 11 % 7 = 4 and is white.
    auto black = [](int x, int y) { return (x * x + 3 * x * y + y) % 7 < 3; };
    testrun::scratch dir;
    write_pbm(dir.path("in.pbm"), w, h, black);
    // The case's command must write in.pcx, the name read back here.
    const bytes pcx = encode(dir, c.command, "in.pcx");
    ASSERT_EQ(pcx.at(2), c.encoding);
    const auto pic = testpcxdec::decode(pcx);
    ASSERT_EQ(pic.bits_per_pixel, 1);
    ASSERT_EQ(pic.nplanes, 1);
    ASSERT_EQ(pic.width, w);
    ASSERT_EQ(pic.height, h);
    // Black is entry 0 and white entry 1: the 1 bits are the white pixels,
    // so the picture prints as it looks only with -i.
    ASSERT_EQ(entry(pic.colormap, 0), (rgb{0, 0, 0}));
    ASSERT_EQ(entry(pic.colormap, 1), (rgb{255, 255, 255}));

    for (bool invert : {false, true}) {
        SCOPED_TRACE(invert ? "-i" : "as stored");
        // The rows start as zeros over the file's full row length, so padding has to print white
        // both with and without -i, whatever the encoder stored there.
        std::vector<bytes> want(h, bytes(static_cast<std::size_t>(pic.bytes_per_line), 0));
        // The dots come from the source picture, not the file. Without -i the white pixels print,
        // with -i the black ones: pixel (0, 0) is black, so it sets 0x80 in byte 0 only in the
        // second pass.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (black(x, y) == invert)
                    want[static_cast<std::size_t>(y)][static_cast<std::size_t>(x / 8)] |=
                        static_cast<std::uint8_t>(0x80 >> (x % 8));
        auto p = testjob::print(pcx, switches(invert));
        EXPECT_EQ(p.run.status, 0) << p.run.out;
        EXPECT_EQ(p.run.out, testcon::printed(w, h, pic.bytes_per_line, "monochrome"));
        // The parsed rows are compared before the raw job, so a misplaced dot can be told from a
        // difference in the commands around the rows.
        EXPECT_EQ(p.job.rows, want);
        EXPECT_EQ(p.prn, testjob::expected_prn(want));
    }
}

// GraphicsMagick's uncompressed files hold bytes of 0xC0 and above as
// themselves (here the all-white rows), which runs would misread.
const encoder_case monochrome_cases[] = {
    {"Netpbm", ppmtopcx, "ppmtopcx in.pbm > in.pcx", 1},
    {"GraphicsMagickUncompressed", graphicsmagick, "/usr/bin/gm convert in.pbm -compress None in.pcx", 0},
};

INSTANTIATE_TEST_SUITE_P(Cases, Monochrome, ::testing::ValuesIn(monochrome_cases),
                         [](const ::testing::TestParamInfo<encoder_case>& i) { return std::string(i.param.name); });

struct sixteen_case {
    const char* name;
    int colours;
    const char* options;
};

void PrintTo(const sixteen_case& c, std::ostream* os) { *os << c.name; }

class Netpbm16 : public ::testing::TestWithParam<sixteen_case> {};

TEST_P(Netpbm16, FourPlanesFromPpm) {
    if (!have(ppmtopcx)) GTEST_SKIP() << "netpbm is not installed";
    const sixteen_case& c = GetParam();
    const int w = 37, h = 19;
    // No black, so that a palette padded with black entries stays unambiguous.
    auto colour = [&c](int x, int y) {
        // k runs from 0 to colours - 1, at most 15, and a different k gives a different red. k = 2
        // gives (40, 223, 168); red is at least 8, so no colour is black.
        int k = (x / 3 + y * 5 + (x * y) % 3) % c.colours;
        return rgb{k * 16 + 8, 255 - k * 16, (k * 5) % 16 * 16 + 8};
    };
    testrun::scratch dir;
    write_ppm(dir.path("in.ppm"), w, h, colour);
    const bytes pcx = encode(dir, std::string("ppmtopcx ") + c.options + " in.ppm > in.pcx", "in.pcx");
    const auto pic = testpcxdec::decode(pcx);
    ASSERT_EQ(pic.bits_per_pixel, 1);
    ASSERT_EQ(pic.nplanes, 4);
    ASSERT_EQ(pic.width, w);
    ASSERT_EQ(pic.height, h);

    const int bpl = pic.bytes_per_line;
    std::vector<std::vector<int>> indices;
    int wrong_colours = 0;
    for (int y = 0; y < h; ++y) {
        // A row is four planes of bpl bytes in sequence, so row y starts at y * 4 * bpl.
        const std::uint8_t* planes = pic.data.data() + static_cast<std::size_t>(y) * 4 * bpl;
        // The file's own reading (plane 0 the low bit) must give the picture back.
        for (int x = 0; x < w; ++x) {
            int s = 0;
            for (int p = 0; p < 4; ++p) s |= testpcxdec::bit(planes + p * bpl, x) << p;
            if (entry(pic.colormap, s) != colour(x, y)) ++wrong_colours;
        }
        // These indices choose the dither patterns. They are kept apart from s above, which serves
        // just to look up the file's colours.
        indices.push_back(testdither::plane_indices(planes, bpl, w));
    }
    // Stop here if the encoder's file does not hold the picture; a mismatch in the printed rows
    // would then say nothing about dotjob.
    ASSERT_EQ(wrong_colours, 0);

    for (bool invert : {false, true}) {
        SCOPED_TRACE(invert ? "-i" : "as stored");
        std::vector<bytes> want;
        for (int y = 0; y < h; ++y) {
            // A copy, because the stored indices are needed unchanged for the other pass.
            std::vector<int> row = indices[static_cast<std::size_t>(y)];
            // Inverting flips the four plane bits, which turns i into 15 - i: 5 (0101) becomes 10
            // (1010).
            if (invert)
                for (int& i : row) i = 15 - i;
            want.push_back(testdither::row(row, y & 7));
        }
        auto p = testjob::print(pcx, switches(invert));
        EXPECT_EQ(p.run.out, testcon::printed(w, h, bpl, "16 color"));
        EXPECT_EQ(p.job.rows, want);
        EXPECT_EQ(p.prn, testjob::expected_prn(want));
    }
}

// Five colours would fit in three planes, so the second case asks for the four that the test
// requires.
const sixteen_case sixteen_cases[] = {
    {"SixteenColours", 16, ""},
    {"FiveColoursInFourPlanes", 5, "-planes=4"},
};

INSTANTIATE_TEST_SUITE_P(Cases, Netpbm16, ::testing::ValuesIn(sixteen_cases),
                         [](const ::testing::TestParamInfo<sixteen_case>& i) { return std::string(i.param.name); });

class Palette256 : public ::testing::TestWithParam<encoder_case> {};

TEST_P(Palette256, EightBitWithPalette) {
    const encoder_case& c = GetParam();
    if (!have(c.tool)) GTEST_SKIP() << c.tool << " is not installed";
    const int w = 41, h = 12;
    // 60 colours: more than a four-plane file holds, fewer than a palette.
    auto colour = [](int x, int y) {
        // k runs from 0 to 59 and each step raises red by 4, so the 60 colours differ. k = 10
        // gives (43, 210, 114), the blue being 370 % 256.
        int k = (x + 3 * y) % 60;
        return rgb{k * 4 + 3, 250 - k * 4, (k * 37) % 256};
    };
    testrun::scratch dir;
    write_ppm(dir.path("in.ppm"), w, h, colour);
    const bytes pcx = encode(dir, c.command, "out.pcx");
    ASSERT_EQ(pcx.at(2), c.encoding);
    const auto pic = testpcxdec::decode(pcx);
    ASSERT_EQ(pic.bits_per_pixel, 8);
    ASSERT_EQ(pic.nplanes, 1);
    ASSERT_EQ(pic.width, w);
    ASSERT_EQ(pic.height, h);
    ASSERT_EQ(pic.palette.size(), 768u);

    const int bpl = pic.bytes_per_line;
    // Maps a pixel value to the index of its dither pattern; it is built from the palette in the
    // file, whose order the encoder chose.
    const auto map = testdither::color_map(pic.palette);
    int wrong_colours = 0;
    // Colours are compared, not pixel values, because an encoder may number its palette entries as
    // it likes.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (entry(pic.palette, pic.data[static_cast<std::size_t>(y * bpl + x)]) != colour(x, y)) ++wrong_colours;
    ASSERT_EQ(wrong_colours, 0);

    for (bool invert : {false, true}) {
        SCOPED_TRACE(invert ? "-i" : "as stored");
        std::vector<bytes> want;
        for (int y = 0; y < h; ++y) {
            std::vector<int> row;
            for (int x = 0; x < w; ++x) {
                int v = pic.data[static_cast<std::size_t>(y * bpl + x)];
                // Here -i inverts the 8-bit value before the map is applied: 10 is looked up as
                // 245. Taking 15 minus the mapped index, as for 16 colours, would not give the
                // same pattern in general.
                row.push_back(map[static_cast<std::size_t>(invert ? 255 - v : v)]);
            }
            want.push_back(testdither::row(row, y & 7));
        }
        auto p = testjob::print(pcx, switches(invert));
        EXPECT_EQ(p.run.out, testcon::printed(w, h, bpl, "256 color"));
        EXPECT_EQ(p.job.rows, want);
        EXPECT_EQ(p.prn, testjob::expected_prn(want));
    }
}

const encoder_case palette_cases[] = {
    {"ImageMagick", magick, "/usr/bin/convert in.ppm -type Palette out.pcx", 1},
    {"Netpbm", ppmtopcx, "ppmtopcx in.ppm > out.pcx", 1},
    {"GraphicsMagickUncompressed", graphicsmagick, "/usr/bin/gm convert in.ppm -type Palette -compress None out.pcx",
     0},
};

INSTANTIATE_TEST_SUITE_P(Cases, Palette256, ::testing::ValuesIn(palette_cases),
                         [](const ::testing::TestParamInfo<encoder_case>& i) { return std::string(i.param.name); });

// ImageMagick's 32-bit files (four planes of 8 bits, red, green, blue and
// alpha) are no 16-colour images: the job sends the frame alone.
TEST(ImageMagick, TrueColorAlphaIsUnsupported) {
    if (!have(magick)) GTEST_SKIP() << magick << " is not installed";
    const int w = 9, h = 5;
    testrun::scratch dir;
    // The largest values are 8 * 28 = 224 and 4 * 60 = 240, so the channels fit in a byte.
    write_ppm(dir.path("in.ppm"), w, h, [](int x, int y) { return rgb{x * 28, y * 60, 200}; });
    const bytes pcx = encode(dir, "/usr/bin/convert in.ppm -type TrueColorAlpha out.pcx", "out.pcx");
    const auto pic = testpcxdec::decode(pcx);
    ASSERT_EQ(pic.bits_per_pixel, 8);
    ASSERT_EQ(pic.nplanes, 4);
    ASSERT_EQ(pic.width, w);

    // The job gets a folder of its own, so that the snapshot below does not list the encoder's
    // input and output.
    testrun::scratch job;
    testpcx::write_file(job.path("pic.pcx"), pcx);
    testrun::result r = testrun::dotjob({"pic.pcx", "out.prn"}, job.dir);
    // The closing console text is expected even though the run ends with status 1 and an error
    // message.
    EXPECT_EQ(r.out, testcon::printing("pic.pcx", w, h, pic.bytes_per_line, testcon::unsupported) + testcon::done);
    EXPECT_EQ(r.err, "dotjob: pic.pcx: 32-bit color images print with -g\n");
    EXPECT_EQ(r.status, 1);
    // The input must be left byte for byte as it was, and the job must hold the start sequence
    // followed directly by the end of the raster, with no rows between.
    EXPECT_EQ(testfolder::take(job.dir),
              (testfolder::snapshot{{"out.prn", testpcl::start(0, 0, 100) + testpcl::end_raster},
                                    {"pic.pcx", std::string(pcx.begin(), pcx.end())}}));
}

}  // namespace
