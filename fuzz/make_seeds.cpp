// Writes the fuzz target's seed corpus into the folder named by argv[1]:
// small fixtures of every image type and of the damage the job must refuse,
// without a layout and laid out on every paper, scaling, position and
// orientation, and DCX files of several pages, whole and damaged; each
// behind the ten switch bytes the target reads first.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "pcx_writer.h"

namespace {

using testpcx::bytes;

// The field order matters to the callers: the short brace lists below fill the first five fields
// by position, and the designated ones must name fields in this order. Whatever a list leaves out
// keeps its default, so a seed has no layout until it sets paper.
struct switch_bytes {
    int invert = 0;
    int res_index = 1;  // 100 dpi
    int x = 0, y = 0;
    // Zero is a real limit, so "all" needs a value of its own. At most 255 fits the byte, which is
    // 2040 bytes of output.
    int printer_room = -1;  // bytes ÷ 8 the printer takes; -1: all
    int tone = 0;
    // The layout, as the target's bytes 6–9 hold it.
    int paper = 0;       // 0 none; n: pcl_papers[n − 1] (1 Letter, 2 Legal, 3 Executive, 4 Tabloid, 5 A3, 6 A4, 7 A5,
                         // 8 Env10, 9 EnvMonarch, 10 EnvDL, 11 EnvC5, 12 EnvB5)
    int scaling = 0;     // auto, fit, fill, none
    int percent_of = 0;  // 1 the fitted size, 2 the natural size
    int percent = 0;     // byte 8: 1 + byte × 999 / 255 percent (2: 8 %, 3: 12 %, 5: 20 %, 6: 24 %, 64: 251 %)
    int position = 0;    // center, top, bottom, left, right, top-left, top-right, bottom-left, bottom-right
    int turn = 0;        // auto, portrait, landscape, reverse landscape, reverse portrait
    // Five bits are left above turn, so k can reach 31, which gives 10000; 16 gives 10000^(1/2) =
    // 100.
    int ppi = 0;         // 0 the header's; k: 10000^((k − 1) / 30)
};

// Packs the switches into the ten leading bytes and appends the image unchanged. Values are
// shifted into place without masking, so one beyond its field's range would spill into its
// neighbour's bits.
bytes seed(const switch_bytes& s, const bytes& pcx) {
    bytes out(10, 0);
    // Bit 0 is invert, bits 1–3 the resolution index, bit 4 says that byte 5 holds a limit, and
    // bit 7 is tone. Inverted at index 3 gives 1 | 6 = 7.
    out[0] = static_cast<std::uint8_t>(s.invert | (s.res_index << 1) | (s.printer_room >= 0 ? 0x10 : 0) |
                                       (s.tone ? 0x80 : 0));
    testpcx::put16(out, 1, s.x);
    testpcx::put16(out, 3, s.y);
    out[5] = static_cast<std::uint8_t>(s.printer_room >= 0 ? s.printer_room : 0);
    out[6] = static_cast<std::uint8_t>(s.paper);
    // Scaling takes bits 0–1, percent_of bits 2–3 and position the upper four. Fill at top-left is
    // 2 | 5 << 4 = 82.
    out[7] = static_cast<std::uint8_t>(s.scaling | (s.percent_of << 2) | (s.position << 4));
    out[8] = static_cast<std::uint8_t>(s.percent);
    out[9] = static_cast<std::uint8_t>(s.turn | (s.ppi << 3));
    out.insert(out.end(), pcx.begin(), pcx.end());
    return out;
}

// Fills whatever data the image already has, so the size must be set first. The i >> 3 term keeps
// rows from repeating every 256 bytes: byte 1 is 37, byte 8 is 296 ^ 1 = 297, stored as 41. The
// argument is a copy, so the caller's image stays as it was.
testpcx::image patterned(testpcx::image im) {
    for (std::size_t i = 0; i < im.data.size(); ++i) im.data[i] = static_cast<std::uint8_t>((i * 37) ^ (i >> 3));
    return im;
}

// The data is allocated anew for four planes a row, since mono sized it for one, and only then
// patterned.
testpcx::image color16(int w, int h) {
    testpcx::image im = testpcx::mono(w, h);
    im.nplanes = 4;
    im.data.assign(static_cast<std::size_t>(im.bytes_per_line) * 4 * static_cast<std::size_t>(h), 0);
    return patterned(im);
}

testpcx::image color256(int w, int h) {
    testpcx::image im;
    im.bits_per_pixel = 8;
    im.xmax = w - 1;
    im.ymax = h - 1;
    // Rounds an odd width up to an even line length, as PCX asks: 7 pixels take 8 bytes.
    im.bytes_per_line = w + (w & 1);
    im.data.assign(static_cast<std::size_t>(im.bytes_per_line) * static_cast<std::size_t>(h), 0);
    im = patterned(im);
    im.palette.resize(768);
    // 256 entries of three bytes; the products wrap at 256, so byte 24 is 264 − 256 = 8.
    for (std::size_t i = 0; i < im.palette.size(); ++i) im.palette[i] = static_cast<std::uint8_t>(i * 11);
    return im;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_seeds DIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    std::vector<std::pair<std::string, bytes>> seeds;
    auto add = [&](const std::string& name, const bytes& pcx, switch_bytes s = {}) {
        seeds.emplace_back(name, seed(s, pcx));
    };

    const testpcx::image mono = patterned(testpcx::mono(16, 4));
    add("mono", testpcx::encode(mono));
    add("mono-inverted-300dpi-origin", testpcx::encode(mono), {1, 3, 300, -299, -1});
    // Ten pixels end two bits into the second byte, and the pattern fills whole bytes, so the
    // padding bits hold data too.
    add("mono-padded", testpcx::encode(patterned(testpcx::mono(10, 9))), {1, 0, 0, 0, -1});
    testpcx::image uniform = testpcx::mono(24, 6);
    add("mono-runs-across-rows", testpcx::encode(uniform));
    // A PCX byte with both top bits set is a run count in its low six bits. 0xC0 0x55 is thus a
    // run of no bytes, 0x12 stands for itself, and 0xC5 0x34 gives five more bytes than the single
    // row has use for.
    add("mono-run-of-0-and-past-last-row", testpcx::raw(testpcx::mono(8, 1), {0xC0, 0x55, 0x12, 0xC5, 0x34}));
    // 0xC3 announces a run of three, but the data ends before the byte to repeat.
    add("mono-cut-inside-run", testpcx::raw(testpcx::mono(16, 3), {0x12, 0xC3}));
    add("mono-header-only", testpcx::header(testpcx::mono(12, 2)));
    testpcx::image wide = testpcx::mono(1, 1);
    wide.xmin = -32768;
    // The corners are inclusive, so the width is 32767 + 32768 + 1 = 65536 pixels, or 8192 bytes a
    // line. Only the header is written, which keeps the seed small.
    wide.xmax = 32767;
    wide.bytes_per_line = 8192;
    add("mono-widest", testpcx::header(wide));

    add("color16", testpcx::encode(color16(12, 9)));
    // 0x80 is a plain byte and 0xC4 0x0F a run of four, so five bytes stand in for three rows of
    // four planes.
    add("color16-inverted-cut", testpcx::raw(color16(9, 3), {0x80, 0xC4, 0x0F}), {1, 2, 0, 0, -1});
    const testpcx::image c256 = color256(7, 9);
    add("color256", testpcx::encode(c256));
    add("color256-inverted", testpcx::encode(c256), {1, 4, 30, 60, -1});
    testpcx::image short256 = color256(4, 2);
    // Cleared before encoding, so the file ends with its pixel data. The same image serves again
    // for tone and as a DCX page.
    short256.palette.clear();
    add("color256-no-palette", testpcx::encode(short256));

    testpcx::image rgb = color256(4, 2);
    rgb.nplanes = 3;
    add("unsupported-24-bit", testpcx::encode(rgb));
    testpcx::image two_bit = testpcx::mono(8, 2);
    two_bit.bits_per_pixel = 2;
    add("unsupported-2-bit", testpcx::encode(two_bit));

    // Tone printing: every layout it reads, and one it does not.
    const switch_bytes tone{.tone = 1};
    const switch_bytes tone_negative{.invert = 1, .tone = 1};
    add("tone-mono", testpcx::encode(mono), tone);
    for (int planes : {2, 3}) {
        testpcx::image im = color16(13, 5);
        im.nplanes = planes;
        // The pattern was made for four planes; cutting it to the new plane count keeps the data
        // in step with the header.
        im.data.resize(static_cast<std::size_t>(im.bytes_per_line * planes * 5));
        add("tone-planes-" + std::to_string(planes), testpcx::encode(im), tone);
    }
    add("tone-16-colour-negative", testpcx::encode(color16(12, 9)), tone_negative);
    for (int bits : {2, 4}) {
        testpcx::image im = patterned(testpcx::mono(8 / bits * 5, 4));
        im.bits_per_pixel = bits;
        // Sixteen header entries of three bytes, all the same grey.
        im.colormap.assign(48, 0x5A);
        add("tone-packed-" + std::to_string(bits), testpcx::encode(im), tone);
    }
    add("tone-palette", testpcx::encode(c256), tone);
    add("tone-grey-levels", testpcx::encode(short256), tone_negative);
    add("tone-24-bit", testpcx::encode(rgb), tone);
    testpcx::image rgba = color256(5, 3);
    rgba.nplanes = 4;
    rgba.palette.clear();
    // The 18 patterned bytes grow to 6 × 4 × 3 = 72, and resize fills the rest with zeros: only
    // the first three planes of the first row carry a pattern.
    rgba.data.resize(static_cast<std::size_t>(rgba.bytes_per_line * 4 * 3));
    add("tone-32-bit", testpcx::encode(rgba), tone_negative);
    testpcx::image two_planes_8 = color256(4, 2);
    two_planes_8.nplanes = 2;
    add("tone-unsupported-8-bit-2-planes", testpcx::encode(two_planes_8), tone);
    testpcx::image packed_wide = testpcx::mono(8, 2);
    packed_wide.bits_per_pixel = 4;
    // Five pixels of 4 bits need three bytes, more than a line sized for eight 1-bit pixels holds.
    packed_wide.xmax = 4;
    add("tone-width-beyond-line", testpcx::header(packed_wide), tone);

    add("empty", {});
    bytes cut_header = testpcx::header(mono);
    // A PCX header is 128 bytes, so this one is a byte short.
    cut_header.pop_back();
    add("127-bytes", cut_header);
    testpcx::image wrapped = testpcx::mono(8, 1);
    wrapped.xmin = 32767;
    // The width comes to −32768 − 32767 + 1 = −65534, which wraps to a plausible 2 in 16-bit
    // arithmetic.
    wrapped.xmax = -32768;
    add("wrapped-width", testpcx::header(wrapped));
    testpcx::image too_wide = testpcx::mono(8, 2);
    too_wide.xmax = 16;
    add("width-beyond-line", testpcx::header(too_wide));

    const bytes big = testpcx::encode(patterned(testpcx::mono(64, 32)));
    // The last value is the printer's room in units of 8 bytes: 8 bytes here, then 320 and 48 in
    // the next two seeds.
    add("printer-full-at-start", big, {0, 1, 0, 0, 1});
    add("printer-full-in-rows", big, {0, 1, 0, 0, 40});
    add("printer-full-at-end", testpcx::encode(mono), {0, 1, 0, 0, 6});

    // Laid out: every paper, scaling, position and orientation at least
    // once, enlarged and reduced, moved off the area, at every resolution.
    add("layout-mono-letter", testpcx::encode(mono), {.paper = 1});
    add("layout-mono-legal-fit-8-percent-landscape-300dpi", testpcx::encode(mono),
        {.res_index = 3, .paper = 2, .percent_of = 1, .percent = 2, .turn = 2});
    add("layout-color16-executive-fill-top-left-75dpi", testpcx::encode(color16(12, 9)),
        {.res_index = 0, .paper = 3, .scaling = 2, .position = 5});
    // Percent byte 64 gives 1 + 63936 / 255 = 251 in whole numbers, the nearest step to the 250 in
    // the name.
    add("layout-color256-tabloid-natural-250-bottom-right-moved", testpcx::encode(c256),
        {.x = 150, .y = -75, .paper = 4, .percent_of = 2, .percent = 64, .position = 8});
    add("layout-tone-24-bit-a3-fit-quarter-reverse-landscape", testpcx::encode(rgb),
        {.tone = 1, .paper = 5, .percent_of = 1, .percent = 6, .turn = 3});
    add("layout-tone-palette-a4-ppi-none-top", testpcx::encode(c256),
        {.tone = 1, .paper = 6, .scaling = 3, .position = 1, .ppi = 20});
    add("layout-tone-negative-a5-bottom-reverse-portrait", testpcx::encode(color16(12, 9)),
        {.invert = 1, .tone = 1, .paper = 7, .position = 2, .turn = 4, .ppi = 8});
    testpcx::image long_row = patterned(testpcx::mono(640, 6));
    // At 100 dpi the 640 pixels are 6.4 inches, wider than either envelope used below. The
    // header's density counts because these seeds leave ppi at 0.
    long_row.hdpi = long_row.vdpi = 100;
    add("layout-mono-wider-than-com10-left", testpcx::encode(long_row), {.paper = 8, .position = 3});
    add("layout-tone-mono-reduced-monarch-right", testpcx::encode(long_row), {.tone = 1, .paper = 9, .position = 4});
    add("layout-mono-dl-600dpi-top-right", testpcx::encode(patterned(testpcx::mono(7, 3))),
        {.res_index = 4, .paper = 10, .position = 6, .ppi = 21});
    // The lambda runs in place to set the header fields; patterned then changes only the data, so
    // they survive.
    add("layout-tone-packed-c5-fill-bottom-left-150dpi", testpcx::encode(patterned([] {
            testpcx::image im = testpcx::mono(10, 4);
            im.bits_per_pixel = 2;
            im.colormap.assign(48, 0x33);
            return im;
        }())),
        {.res_index = 2, .tone = 1, .paper = 11, .scaling = 2, .position = 7});
    add("layout-color16-b5-landscape-inverted", testpcx::encode(color16(12, 9)),
        {.invert = 1, .paper = 12, .turn = 2, .ppi = 16});
    add("layout-moved-off-the-page", testpcx::encode(mono), {.x = 32767, .y = 32767, .paper = 1});
    add("layout-unsupported-skipped", testpcx::encode(rgb), {.paper = 1});
    add("layout-header-only", testpcx::header(testpcx::mono(12, 2)), {.paper = 6, .scaling = 1});
    add("layout-printer-full-in-rows", big, {.printer_room = 40, .paper = 1, .percent_of = 1, .percent = 3});

    // DCX: pages of each layout, 256-colour pages with their own palettes,
    // and tables that repeat, reverse, end early or point astray.
    const bytes page_a = testpcx::encode(mono);
    const bytes page_b = testpcx::encode(patterned(testpcx::mono(24, 5)));
    const bytes page_c = testpcx::encode(patterned(testpcx::mono(9, 2)));
    add("dcx-three-mono", testpcx::dcx({page_a, page_b, page_c}), {.paper = 1});
    testpcx::image other256 = color256(5, 3);
    // The bytes run down from 255 where the first page's palette climbs from 0, so one page's
    // palette cannot pass for the other's.
    for (std::size_t i = 0; i < other256.palette.size(); ++i) other256.palette[i] = static_cast<std::uint8_t>(255 - i);
    const bytes pages256 = testpcx::dcx({testpcx::encode(c256), testpcx::encode(other256)});
    add("dcx-256-palettes", pages256, {.res_index = 0, .paper = 6, .percent_of = 1, .percent = 5});
    add("dcx-256-palettes-tone", pages256, {.tone = 1, .paper = 2, .turn = 2});
    add("dcx-mixed-layouts",
        testpcx::dcx({page_a, testpcx::encode(color16(12, 9)), testpcx::encode(c256), testpcx::encode(rgb)}),
        {.paper = 1, .percent_of = 1, .percent = 5});
    const std::vector<bytes> two = {page_a, page_b};
    // The 4 must match the four-entry tables below, because the table's length decides where the
    // pages start.
    const std::vector<std::uint32_t> at = testpcx::dcx_offsets(4, two);
    add("dcx-descending", testpcx::dcx_file({at[1], at[0], 0, 0}, two), {.paper = 1});
    add("dcx-page-twice", testpcx::dcx_file({at[0], at[1], at[0], 0}, two), {.paper = 1});
    add("dcx-page-past-end", testpcx::dcx_file({at[0], at[1], 99999, 0}, two), {.paper = 1});
    // Offset 4 is where the table itself begins, right after the file's four-byte mark.
    add("dcx-page-in-table", testpcx::dcx_file({at[0], 4, 0, 0}, two), {.paper = 1});
    // A zero entry ends a DCX table, so this list is over before its two real pages.
    add("dcx-zero-first", testpcx::dcx_file({0, at[0], at[1], 0}, two), {.paper = 1});
    // With all four slots used, no zero ends the list; at[1] + 64 points into the middle of the
    // second page's 128-byte header.
    add("dcx-no-zero", testpcx::dcx_file({at[0], at[1], at[1] + 64, at[0]}, two), {.paper = 1});
    // The first page is shorter than the 769 bytes a palette and its marker take, so looking back
    // that far from its end would leave the page.
    add("dcx-256-page-short-of-palette", testpcx::dcx({testpcx::encode(short256), page_a}), {.paper = 1});
    add("dcx-without-layout", testpcx::dcx({page_a, page_b}));

    // Files are written only once every seed is built. The name is the file's name in the folder,
    // so names must stay distinct.
    for (const auto& [name, b] : seeds) testpcx::write_file(dir + "/" + name, b);
    return 0;
}
