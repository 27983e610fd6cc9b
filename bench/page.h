// Benchmark inputs: an office page (text, rules, a table, a screened photo
// and an error-diffused one) rendered one row at a time and PCX-encoded the
// way ordinary encoders write it, each plane line on its own.
//
// Everything is computed from fixed seeds with integer and IEEE arithmetic,
// so every build writes the same bytes.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace benchpage {

using bytes = std::vector<std::uint8_t>;

// Pixel values a page row is rendered in:
//   mono      0 black, 1 white (a 1 bit is white, as PCX writes it)
//   color_16  the printer's colour index: 8·plane0 + 4·plane1 + 2·plane2 + plane3
//   color_256 a palette index (palette256() below)
//   rgb24     red, green and blue, 8 bits each (0xRRGGBB); the photographs
//             in continuous tone, as a scan or a render would hold them
enum class depth { mono, color_16, color_256, rgb24 };

struct layout {
    int width = 0;
    int height = 0;
    int dpi = 0;
    depth kind = depth::mono;
    int bytes_per_line = 0;  // 0: what an ordinary encoder picks
    // The whole frame one continuous-tone picture, as a camera or a scan
    // gives it, instead of a page.
    bool photo = false;
};

// US Letter at 600 dpi monochrome, the same page at 300 dpi in 16 and 256
// colours and in 24-bit colour, and 20000 × 20000 posters of pages side by
// side, monochrome at 600 dpi and 24-bit at 300 dpi.
layout letter_mono_600();
layout letter_color16_300();
layout letter_color256_300();
layout letter_rgb24_300();
layout poster_mono();
layout poster_rgb24();

// Pictures that page layout scales up: a 640 × 480 photograph in 24-bit
// colour, and the same picture at 320 × 200 in 256 colours (the 6 × 6 × 6
// cube through a 4 × 4 Bayer matrix), as a VGA screen held it.
layout photo_rgb24();
layout photo_color256();

// The 256-colour palette: entries 0–15 are the printer's 16 grey levels (entry
// j has the density of dither pattern j), then a 6 × 6 × 6 colour cube, then
// greys.
bytes palette256();

using sink = std::function<void(const std::uint8_t*, std::size_t)>;

// Writes a whole PCX file (header, runs, and for 256 colours the marker and
// palette) to `out`, one encoded line at a time.
void encode(const layout& s, const sink& out);

bytes encode_to_memory(const layout& s);
void encode_to_file(const layout& s, const std::string& path);

}  // namespace benchpage
