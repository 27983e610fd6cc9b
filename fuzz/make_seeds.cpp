// Writes the fuzz target's seed corpus into the folder named by argv[1]:
// small fixtures of every image type and of the damage the job must refuse,
// each behind the six switch bytes the target reads first.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "pcx_writer.h"

namespace {

using testpcx::bytes;

struct switch_bytes {
    int invert = 0;
    int res_index = 1;  // 100 dpi
    int x = 0, y = 0;
    int printer_room = -1;  // bytes ÷ 8 the printer takes; -1: all
    int tone = 0;
};

bytes seed(const switch_bytes& s, const bytes& pcx) {
    bytes out(6, 0);
    out[0] = static_cast<std::uint8_t>(s.invert | (s.res_index << 1) | (s.printer_room >= 0 ? 0x10 : 0) |
                                       (s.tone ? 0x80 : 0));
    testpcx::put16(out, 1, s.x);
    testpcx::put16(out, 3, s.y);
    out[5] = static_cast<std::uint8_t>(s.printer_room >= 0 ? s.printer_room : 0);
    out.insert(out.end(), pcx.begin(), pcx.end());
    return out;
}

testpcx::image patterned(testpcx::image im) {
    for (std::size_t i = 0; i < im.data.size(); ++i) im.data[i] = static_cast<std::uint8_t>((i * 37) ^ (i >> 3));
    return im;
}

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
    im.bytes_per_line = w + (w & 1);
    im.data.assign(static_cast<std::size_t>(im.bytes_per_line) * static_cast<std::size_t>(h), 0);
    im = patterned(im);
    im.palette.resize(768);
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
    add("mono-padded", testpcx::encode(patterned(testpcx::mono(10, 9))), {1, 0, 0, 0, -1});
    testpcx::image uniform = testpcx::mono(24, 6);
    add("mono-runs-across-rows", testpcx::encode(uniform));
    add("mono-run-of-0-and-past-last-row", testpcx::raw(testpcx::mono(8, 1), {0xC0, 0x55, 0x12, 0xC5, 0x34}));
    add("mono-cut-inside-run", testpcx::raw(testpcx::mono(16, 3), {0x12, 0xC3}));
    add("mono-header-only", testpcx::header(testpcx::mono(12, 2)));
    testpcx::image wide = testpcx::mono(1, 1);
    wide.xmin = -32768;
    wide.xmax = 32767;
    wide.bytes_per_line = 8192;
    add("mono-widest", testpcx::header(wide));

    add("color16", testpcx::encode(color16(12, 9)));
    add("color16-inverted-cut", testpcx::raw(color16(9, 3), {0x80, 0xC4, 0x0F}), {1, 2, 0, 0, -1});
    const testpcx::image c256 = color256(7, 9);
    add("color256", testpcx::encode(c256));
    add("color256-inverted", testpcx::encode(c256), {1, 4, 30, 60, -1});
    testpcx::image short256 = color256(4, 2);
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
        im.data.resize(static_cast<std::size_t>(im.bytes_per_line * planes * 5));
        add("tone-planes-" + std::to_string(planes), testpcx::encode(im), tone);
    }
    add("tone-16-colour-negative", testpcx::encode(color16(12, 9)), tone_negative);
    for (int bits : {2, 4}) {
        testpcx::image im = patterned(testpcx::mono(8 / bits * 5, 4));
        im.bits_per_pixel = bits;
        im.colormap.assign(48, 0x5A);
        add("tone-packed-" + std::to_string(bits), testpcx::encode(im), tone);
    }
    add("tone-palette", testpcx::encode(c256), tone);
    add("tone-grey-levels", testpcx::encode(short256), tone_negative);
    add("tone-24-bit", testpcx::encode(rgb), tone);
    testpcx::image rgba = color256(5, 3);
    rgba.nplanes = 4;
    rgba.palette.clear();
    rgba.data.resize(static_cast<std::size_t>(rgba.bytes_per_line * 4 * 3));
    add("tone-32-bit", testpcx::encode(rgba), tone_negative);
    testpcx::image two_planes_8 = color256(4, 2);
    two_planes_8.nplanes = 2;
    add("tone-unsupported-8-bit-2-planes", testpcx::encode(two_planes_8), tone);
    testpcx::image packed_wide = testpcx::mono(8, 2);
    packed_wide.bits_per_pixel = 4;
    packed_wide.xmax = 4;
    add("tone-width-beyond-line", testpcx::header(packed_wide), tone);

    add("empty", {});
    bytes cut_header = testpcx::header(mono);
    cut_header.pop_back();
    add("127-bytes", cut_header);
    testpcx::image wrapped = testpcx::mono(8, 1);
    wrapped.xmin = 32767;
    wrapped.xmax = -32768;
    add("wrapped-width", testpcx::header(wrapped));
    testpcx::image too_wide = testpcx::mono(8, 2);
    too_wide.xmax = 16;
    add("width-beyond-line", testpcx::header(too_wide));

    const bytes big = testpcx::encode(patterned(testpcx::mono(64, 32)));
    add("printer-full-at-start", big, {0, 1, 0, 0, 1});
    add("printer-full-in-rows", big, {0, 1, 0, 0, 40});
    add("printer-full-at-end", testpcx::encode(mono), {0, 1, 0, 0, 6});

    for (const auto& [name, b] : seeds) testpcx::write_file(dir + "/" + name, b);
    return 0;
}
