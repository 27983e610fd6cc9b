/*
 * Draws synthetic printed pages, or a single picture, and encodes them as PCX. A scene holds
 * elements (rules, lines of text, pictures) that each paint their part of one pixel row, later
 * ones over earlier ones. encode sends the header, asks the scene for its rows from the top down,
 * packs each row into plane lines, run-length codes them and passes the bytes to a sink; a
 * 256-colour image ends with its palette. The pixel values in the shared row depend on the depth:
 * a bit, a palette index or packed RGB. Text comes from fixed seeds, so a layout repeats the same
 * text on every run.
 */
#include "page.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <memory>
#include <stdexcept>

#include "pcx_writer.h"

namespace benchpage {

namespace {

constexpr double page_w_in = 8.5;
constexpr double page_h_in = 11.0;

// The C++ library's distributions differ between implementations; this
// generator does not.
struct rng {
    std::uint64_t s;
    // Adding 1 turns seed 0 into state 1; from a zero state the shifts in next() would yield zero
    // forever.
    explicit rng(std::uint64_t seed) : s(seed * 0x9E3779B97F4A7C15ull + 1) {}
    // One xorshift step; the result is bits 16 to 47 of the new state.
    std::uint32_t next() {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        return static_cast<std::uint32_t>(s >> 16);
    }
    // Gives 0 to n - 1; n must be positive, since it is the divisor.
    int below(int n) { return static_cast<int>(next() % static_cast<std::uint32_t>(n)); }
};

struct rgb {
    double r, g, b;
};
// The weights add up to 1, so white has luma 1 and the result stays in 0..1 for colours in that
// range.
double luma(const rgb& c) { return 0.299 * c.r + 0.587 * c.g + 0.114 * c.b; }
double clamp01(double v) { return v < 0 ? 0 : v > 1 ? 1 : v; }

// Two continuous-tone pictures over the unit square, u right, v down.
rgb landscape(double u, double v) {
    // Painted back to front: sky, sun, hill, tree, each replacing the colour found so far.
    rgb c{0.45 + 0.45 * v, 0.62 + 0.3 * v, 0.95};
    const double sun = std::hypot(u - 0.72, v - 0.24);
    if (sun < 0.09) c = {1.0, 0.92, 0.55};
    else if (sun < 0.2) {
        // The glow falls linearly from 0.35 at the sun's edge (distance 0.09) to 0 at distance
        // 0.2, so it ends without a step.
        const double g = (0.2 - sun) / 0.11 * 0.35;
        c = {clamp01(c.r + g), clamp01(c.g + g * 0.8), c.b};
    }
    // The two waves move the skyline between 0.485 and 0.715 of the height.
    const double hill = 0.6 + 0.08 * std::sin(6.0 * u + 1.3) + 0.035 * std::sin(17.0 * u);
    if (v > hill) {
        const double d = v - hill;
        c = {0.22 + 0.18 * std::sin(40.0 * u * v) * std::exp(-4 * d), 0.42 + 0.15 * std::cos(25.0 * u) - 0.3 * d,
             0.16 + 0.1 * d};
    }
    // Negative inside a triangle around u = 0.23 whose half-width grows from 0 at v = 0.35 to
    // about 0.067 at v = 0.75.
    const double tree = std::fabs(u - 0.23) - 0.05 * (v - 0.35) / 0.3;
    if (v > 0.35 && v < 0.75 && tree < 0) c = {0.1, 0.3 + 0.1 * std::sin(60 * v), 0.12};
    return {clamp01(c.r), clamp01(c.g), clamp01(c.b)};
}

rgb portrait(double u, double v) {
    // A soft ellipse: 1 at the centre (cu, cv), falling to 1/e at a distance of su across or sv
    // down.
    auto blob = [](double bu, double bv, double cu, double cv, double su, double sv) {
        const double a = (bu - cu) / su, b = (bv - cv) / sv;
        return std::exp(-(a * a + b * b));
    };
    const double bg = 0.35 + 0.4 * u;
    const double face = blob(u, v, 0.5, 0.42, 0.22, 0.3);
    const double body = blob(u, v, 0.5, 1.05, 0.45, 0.3);
    const double eyes = blob(u, v, 0.42, 0.36, 0.03, 0.02) + blob(u, v, 0.58, 0.36, 0.03, 0.02);
    const double hair = blob(u, v, 0.5, 0.18, 0.28, 0.12);
    const double skin = 0.9 * face - 0.6 * eyes;
    rgb c{bg * 0.5 + skin * 0.9 + body * 0.2, bg * 0.55 + skin * 0.7 + body * 0.25, bg + skin * 0.55 + body * 0.6};
    // Hair scales the colour down by up to 75 percent instead of subtracting from it, so the mix
    // keeps its hue.
    const double dark = 0.75 * hair;
    c = {c.r * (1 - dark), c.g * (1 - dark), c.b * (1 - dark)};
    // Fine ripples of up to 0.04 either way break up the smooth areas before the final clamp.
    const double grain = 0.04 * std::sin(90 * u + 7 * std::sin(30 * v));
    return {clamp01(c.r + grain), clamp01(c.g + grain), clamp01(c.b + grain)};
}

rgb flat_tint(double, double) { return {0.82, 0.82, 0.82}; }

using picture = rgb (*)(double, double);

// Glyphs: strokes in em units, x right from the glyph origin, y up from the
// baseline. Lower case sits on an x-height of 0.48.
struct stroke {
    enum { seg, ring, disc } kind;
    double x0, y0, x1, y1;  // seg: ends; ring and disc: centre, radius in x1
};
struct glyph_shape {
    double advance;
    std::vector<stroke> strokes;
};

// The order matters: text_line picks glyphs by index, with 0 to 12 the lower case letters, 13 and
// 14 the capitals H and T, and 15 the full stop. Strokes stay between -0.24 and 0.74 em in height,
// the limits rasterise allows for.
std::vector<glyph_shape> glyph_shapes() {
    using S = stroke;
    return {
        {0.54, {{S::ring, 0.27, 0.24, 0.21, 0}}},                                 // o
        {0.30, {{S::seg, 0.15, 0, 0.15, 0.74}}},                                  // l
        {0.26, {{S::seg, 0.12, 0, 0.12, 0.48}, {S::disc, 0.12, 0.64, 0.06, 0}}},  // i
        {0.56,
         {{S::seg, 0.1, 0, 0.1, 0.48},
          {S::seg, 0.1, 0.4, 0.3, 0.48},
          {S::seg, 0.3, 0.48, 0.46, 0.36},
          {S::seg, 0.46, 0.36, 0.46, 0}}},                                           // n
        {0.54, {{S::ring, 0.27, 0.24, 0.21, 0}, {S::seg, 0.06, 0.24, 0.48, 0.24}}},  // e
        {0.52, {{S::ring, 0.24, 0.17, 0.16, 0}, {S::seg, 0.43, 0, 0.43, 0.38}, {S::seg, 0.43, 0.38, 0.1, 0.46}}},
        {0.56, {{S::ring, 0.25, 0.24, 0.2, 0}, {S::seg, 0.46, 0, 0.46, 0.74}}},     // d
        {0.56, {{S::ring, 0.3, 0.24, 0.2, 0}, {S::seg, 0.09, -0.24, 0.09, 0.48}}},  // p
        {0.36, {{S::seg, 0.17, 0, 0.17, 0.64}, {S::seg, 0.03, 0.46, 0.33, 0.46}}},  // t
        {0.48, {{S::seg, 0.04, 0.48, 0.24, 0}, {S::seg, 0.24, 0, 0.44, 0.48}}},     // v
        {0.36, {{S::seg, 0.1, 0, 0.1, 0.48}, {S::seg, 0.1, 0.36, 0.32, 0.48}}},     // r
        {0.46, {{S::seg, 0.05, 0.48, 0.41, 0.48}, {S::seg, 0.41, 0.48, 0.05, 0}, {S::seg, 0.05, 0, 0.41, 0}}},
        {0.82,
         {{S::seg, 0.1, 0, 0.1, 0.48},
          {S::seg, 0.1, 0.4, 0.28, 0.48},
          {S::seg, 0.28, 0.48, 0.41, 0.36},
          {S::seg, 0.41, 0.36, 0.41, 0},
          {S::seg, 0.41, 0.4, 0.58, 0.48},
          {S::seg, 0.58, 0.48, 0.72, 0.36},
          {S::seg, 0.72, 0.36, 0.72, 0}}},                                                                    // m
        {0.62, {{S::seg, 0.1, 0, 0.1, 0.7}, {S::seg, 0.52, 0, 0.52, 0.7}, {S::seg, 0.1, 0.36, 0.52, 0.36}}},  // H
        {0.56, {{S::seg, 0.28, 0, 0.28, 0.7}, {S::seg, 0.02, 0.7, 0.54, 0.7}}},                               // T
        {0.3, {{S::disc, 0.1, 0.04, 0.05, 0}}},                                                               // .
    };
}

double seg_distance(double px, double py, const stroke& s) {
    const double dx = s.x1 - s.x0, dy = s.y1 - s.y0;
    const double len2 = dx * dx + dy * dy;
    // Projects the point onto the segment's line, then clamps to its ends, which gives strokes
    // round caps. A segment of zero length uses t = 0 and acts as a point.
    double t = len2 > 0 ? ((px - s.x0) * dx + (py - s.y0) * dy) / len2 : 0;
    t = t < 0 ? 0 : t > 1 ? 1 : t;
    return std::hypot(px - (s.x0 + t * dx), py - (s.y0 + t * dy));
}

// A glyph rasterised at one size: rows top first, 1 = ink.
struct glyph_bitmap {
    int advance;
    int top;  // rows above the baseline
    int w, h;
    std::vector<std::uint8_t> ink;
};

// em is in pixels, weight in em units. Every glyph of a font gets the same height: at 10 points
// and 600 dpi em is 83.3, and weight 0.085 gives 66 rows above the baseline and 24 below.
glyph_bitmap rasterise(const glyph_shape& g, double em, double weight) {
    const double half = weight / 2;
    const double asc = 0.74 + half, desc = 0.24 + half;
    glyph_bitmap b;
    b.advance = static_cast<int>(std::lround(g.advance * em));
    b.top = static_cast<int>(std::ceil(asc * em));
    b.h = b.top + static_cast<int>(std::ceil(desc * em));
    // The bitmap is exactly as wide as the advance, so neighbouring glyphs cannot overlap; ink
    // past the advance is cut off.
    b.w = b.advance;
    b.ink.assign(static_cast<std::size_t>(b.w) * b.h, 0);
    for (int y = 0; y < b.h; ++y)
        for (int x = 0; x < b.w; ++x) {
            // Samples the pixel's centre in em units. Rows count down from the top while glyph y
            // counts up from the baseline, hence the subtraction.
            const double px = (x + 0.5) / em, py = (b.top - y - 0.5) / em;
            bool on = false;
            for (const stroke& s : g.strokes) {
                if (s.kind == stroke::seg) on = seg_distance(px, py, s) <= half;
                else {
                    const double d = std::hypot(px - s.x0, py - s.y0);
                    // A ring is inked within half the weight on either side of its radius; a disc
                    // is filled to its radius whatever the weight.
                    on = s.kind == stroke::ring ? std::fabs(d - s.x1) <= half : d <= s.x1;
                }
                if (on) break;
            }
            b.ink[static_cast<std::size_t>(y) * b.w + x] = on;
        }
    return b;
}

struct font {
    std::vector<glyph_bitmap> glyphs;
    int space;
};

font make_font(double points, int dpi, bool bold) {
    // A point is 1/72 inch, so 10 points at 300 dpi give an em of 41.7 pixels.
    const double em = points / 72.0 * dpi;
    font f;
    for (const glyph_shape& g : glyph_shapes()) f.glyphs.push_back(rasterise(g, em, bold ? 0.14 : 0.085));
    f.space = static_cast<int>(std::lround(0.28 * em));
    return f;
}

// What a pixel turns into in each depth.
struct inks {
    depth kind;
    std::uint32_t black() const { return 0; }
    // White in each depth: bit 1, full RGB, or index 7, which is white in both the 16-colour map
    // and palette256. Black is 0 in all of them.
    std::uint32_t paper() const { return kind == depth::mono ? 1 : kind == depth::rgb24 ? 0xFFFFFF : 7; }
};

std::uint32_t packed_rgb(const rgb& c) {
    // Clamps before scaling so that a channel cannot spill into its neighbour. Red ends up in bits
    // 16 to 23, which encode relies on when it splits the planes.
    auto ch = [](double v) { return static_cast<std::uint32_t>(std::lround(clamp01(v) * 255)); };
    return ch(c.r) << 16 | ch(c.g) << 8 | ch(c.b);
}

// Printer grey level g (0 black … 7 white) to a 16-colour index; indices
// 8 + k have k's density with the pattern shifted, as a second set of inks.
std::uint8_t grey16(int g, bool second) { return static_cast<std::uint8_t>(second ? g + 8 : g); }

// Each channel runs from 0 to 5, giving indices 16 to 231 in the order in which palette256 lists
// its colour cube.
std::uint8_t cube(int r, int g, int b) { return static_cast<std::uint8_t>(16 + 36 * r + 6 * g + b); }

// Something on the page that covers a span of rows. scene::row calls paint for rows inside that
// span only; paint writes into the full-width row at absolute positions, clips itself to the width
// and leaves the pixels it does not cover alone.
class element {
  public:
    int y0, y1;  // rows [y0, y1)
    element(int a, int b) : y0(a), y1(b) {}
    virtual ~element() = default;
    virtual void paint(int y, std::uint32_t* row, int width, const inks& ink) = 0;
};

class rule : public element {
    int x0, x1;

  public:
    rule(int x0_, int y0_, int x1_, int y1_) : element(y0_, y1_), x0(x0_), x1(x1_) {}
    void paint(int, std::uint32_t* row, int width, const inks& ink) override {
        // Clipped on both sides, since the pages of a poster may stick out past the right edge of
        // the image.
        for (int x = std::max(x0, 0); x < std::min(x1, width); ++x) row[x] = ink.black();
    }
};

class text_line : public element {
    struct placed {
        int x;
        // Points into the font held by the scene. Moving the scene keeps these pointers valid, but
        // the glyph vectors must not change once text has been laid out.
        const glyph_bitmap* g;
    };
    std::vector<placed> glyphs;
    int baseline;

  public:
    // Words of random letters from x0 until the next word would pass x1.
    text_line(const font& f, int x0, int x1, int base, std::uint64_t seed, bool short_line)
        : element(0, 0), baseline(base) {
        rng r(seed);
        // Indices into glyph_shapes, repeated to make some letters more frequent: e (4) takes 3 of
        // the 21 places.
        static const int common[] = {0, 0, 4, 4, 4, 1, 2, 2, 3, 3, 5, 5, 6, 7, 8, 8, 9, 10, 10, 11, 12};
        // A short line stops at 30 to 70 percent of the full width.
        const int end = short_line ? x0 + (x1 - x0) * (3 + r.below(5)) / 10 : x1;
        int x = x0;
        int top = 0, bottom = 0;
        bool first = true;
        for (;;) {
            const int letters = 1 + r.below(9);
            std::vector<const glyph_bitmap*> word;
            int w = 0;
            for (int i = 0; i < letters; ++i) {
                int id = common[r.below(static_cast<int>(std::size(common)))];
                // One word in eight, on average, has its first letter replaced by a capital.
                if (i == 0 && r.below(8) == 0) id = 13 + r.below(2);
                word.push_back(&f.glyphs[static_cast<std::size_t>(id)]);
                w += word.back()->advance;
            }
            if (r.below(6) == 0) {
                word.push_back(&f.glyphs[15]);
                w += word.back()->advance;
            }
            // The first word may pass the end of a short line but never x1. If even that word does
            // not fit, the line stays empty, with y0 equal to y1, and is never painted.
            if (x + w > end && !first) break;
            if (x + w > x1) break;
            for (const glyph_bitmap* g : word) {
                glyphs.push_back({x, g});
                top = std::max(top, g->top);
                bottom = std::max(bottom, g->h - g->top);
                x += g->advance;
            }
            x += f.space;
            first = false;
        }
        // The row span is known only after the words are placed, which is why the base class
        // started with zeros.
        y0 = baseline - top;
        y1 = baseline + bottom;
    }
    void paint(int y, std::uint32_t* row, int width, const inks& ink) override {
        for (const placed& p : glyphs) {
            // Turns the page row into a bitmap row: row 0 lies top rows above the baseline.
            const int gy = y - (baseline - p.g->top);
            if (gy < 0 || gy >= p.g->h) continue;
            const std::uint8_t* src = p.g->ink.data() + static_cast<std::size_t>(gy) * p.g->w;
            // Copies ink alone, so a tint behind the letters shows through. Only the right edge is
            // checked, so text must start at x 0 or beyond.
            for (int gx = 0; gx < p.g->w; ++gx)
                if (src[gx] && p.x + gx < width) row[p.x + gx] = ink.black();
        }
    }
};

// A picture through an ordered screen: a 45° clustered dot in monochrome,
// a 4 × 4 Bayer matrix between the levels in colour.
class screened : public element {
    int x0, x1;
    picture pic;
    // Period of the screen measured along x + y and x - y, about 8 pixels at 600 dpi. Across the
    // diagonal this makes dpi / 106 pixels between dot rows, or 106 rows per inch.
    double cell;

  public:
    screened(int x0_, int y0_, int x1_, int y1_, picture p, int dpi)
        : element(y0_, y1_), x0(x0_), x1(x1_), pic(p), cell(dpi / 106.0 * std::sqrt(2.0)) {}
    void paint(int y, std::uint32_t* row, int width, const inks& ink) override {
        static const int bayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
        // Uses the pixel centre's position within the picture's own box, so the image keeps its
        // shape at each resolution.
        const double v = (y - y0 + 0.5) / (y1 - y0);
        for (int x = std::max(x0, 0); x < std::min(x1, width); ++x) {
            const rgb c = pic((x - x0 + 0.5) / (x1 - x0), v);
            // A threshold between 1/32 and 31/32 that repeats every four pixels in both
            // directions.
            const double t = (bayer[y & 3][x & 3] + 0.5) / 16;
            switch (ink.kind) {
            case depth::mono: {
                const double a = 2 * std::numbers::pi * (x + y) / cell, b = 2 * std::numbers::pi * (x - y) / cell;
                // Scales the sum of the two waves from -2..2 to 0..1. A pixel turns white where
                // the luma exceeds this, so darker areas grow larger black dots.
                const double th = (std::cos(a) + std::cos(b) + 2) / 4;
                row[x] = luma(c) > th ? 1 : 0;
                break;
            }
            // Adding t before truncation spreads the fraction over the matrix: luma 0.5 gives 3.5,
            // so half of the 16 cells become 3 and half become 4.
            case depth::color_16: row[x] = grey16(std::min(7, static_cast<int>(luma(c) * 7 + t)), false); break;
            case depth::color_256:
                row[x] = cube(std::min(5, static_cast<int>(c.r * 5 + t)), std::min(5, static_cast<int>(c.g * 5 + t)),
                              std::min(5, static_cast<int>(c.b * 5 + t)));
                break;
            // Full colour needs no screen; the picture's colour is stored as it is.
            case depth::rgb24: row[x] = packed_rgb(c); break;
            }
        }
    }
};

// A picture through Floyd–Steinberg error diffusion, serpentine-free, the
// errors of the next row carried in one row of state.
class diffused : public element {
    int x0, x1;
    picture pic;
    // Pixel i uses slot i + 1. The spare slot at each end takes the errors that fall outside the
    // picture, so the loop needs no edge tests. err must be declared before next, whose size is
    // taken from it.
    std::vector<std::array<double, 3>> err, next;

  public:
    diffused(int x0_, int y0_, int x1_, int y1_, picture p)
        : element(y0_, y1_), x0(x0_), x1(x1_), pic(p), err(static_cast<std::size_t>(x1_ - x0_ + 2)), next(err.size()) {}
    // Each call uses up the errors left by the previous one, so every row must be painted once and
    // in order.
    void paint(int y, std::uint32_t* row, int width, const inks& ink) override {
        const double v = (y - y0 + 0.5) / (y1 - y0);
        const int n = x1 - x0;
        // After the swap below, next holds the errors already used for the row before and must be
        // cleared.
        std::fill(next.begin(), next.end(), std::array<double, 3>{0, 0, 0});
        for (int i = 0; i < n; ++i) {
            const rgb c = pic((i + 0.5) / n, v);
            std::array<double, 3> want = {c.r, c.g, c.b};
            // Only the 256-colour depth diffuses the channels separately; elsewhere all three
            // carry the same grey and q[0] is enough.
            if (ink.kind != depth::color_256) want[0] = want[1] = want[2] = luma(c);
            const int levels = ink.kind == depth::mono ? 1 : ink.kind == depth::color_16 ? 7 : 5;
            std::array<int, 3> q{};
            for (int k = 0; k < 3; ++k) {
                const double w = want[k] + err[static_cast<std::size_t>(i + 1)][k];
                // Picks the nearest level and keeps the remainder as error. In monochrome, 0.6
                // becomes 1 with error -0.4: the right neighbour gets -0.175 and the next row
                // -0.075, -0.125 and -0.025, which again add up to -0.4.
                q[k] = std::clamp(static_cast<int>(std::lround(w * levels)), 0, levels);
                const double e = w - static_cast<double>(q[k]) / levels;
                err[static_cast<std::size_t>(i + 2)][k] += e * 7 / 16;
                next[static_cast<std::size_t>(i)][k] += e * 3 / 16;
                next[static_cast<std::size_t>(i + 1)][k] += e * 5 / 16;
                next[static_cast<std::size_t>(i + 2)][k] += e * 1 / 16;
            }
            const int x = x0 + i;
            // Checked after the error has been spread, so clipping does not alter the pixels that
            // remain visible.
            if (x < 0 || x >= width) continue;
            switch (ink.kind) {
            case depth::mono: row[x] = static_cast<std::uint8_t>(q[0]); break;
            // Uses indices 8 to 15, while the screened picture uses 0 to 7, so a 16-colour page
            // exercises both sets of inks.
            case depth::color_16: row[x] = grey16(q[0], true); break;
            case depth::color_256: row[x] = cube(q[0], q[1], q[2]); break;
            case depth::rgb24: row[x] = packed_rgb(c); break;
            }
        }
        err.swap(next);
    }
};

class scene {
    std::vector<std::unique_ptr<element>> items;
    std::vector<font> fonts;  // body, caption, title
    int dpi;

    // Rounds a position to the nearest pixel; edges given by the same measure in inches land on
    // the same pixel.
    int px(double inches) const { return static_cast<int>(std::lround(inches * dpi)); }

    // Places lines at the leading of the chosen font, the first baseline one leading below top.
    // The seed is taken by reference and advances with each line, so successive blocks on a page
    // get different text.
    void text_block(double x0, double x1, double top, int lines, int fnt, std::uint64_t& seed, int ox, int oy) {
        const font& f = fonts[static_cast<std::size_t>(fnt)];
        const double lead = (fnt == 0 ? 12.0 : fnt == 1 ? 9.5 : 20.0) / 72.0;
        for (int i = 0; i < lines; ++i) {
            // The last line of a block is short, like the end of a paragraph, and so is one whose
            // seed is a multiple of 7. A block of one line is therefore always short.
            const bool last = i + 1 == lines || (seed % 7 == 0);
            items.push_back(
                std::make_unique<text_line>(f, ox + px(x0), ox + px(x1), oy + px(top + lead * (i + 1)), seed++, last));
        }
    }

  public:
    // One page with its top-left corner at pixel (ox, oy).
    void add_page(int ox, int oy, std::uint64_t seed) {
        auto r = [&](double x0, double y0, double x1, double y1) {
            items.push_back(std::make_unique<rule>(ox + px(x0), oy + px(y0), ox + px(x1), oy + px(y1)));
        };
        text_block(0.75, 7.75, 0.45, 1, 2, seed, ox, oy);
        r(0.75, 0.98, 7.75, 1.0);
        // Fifteen lines at 12 points take 2.5 inches, so the last baseline is at 3.6, above the
        // pictures that start at 3.85.
        text_block(0.75, 7.75, 1.1, 15, 0, seed, ox, oy);
        items.push_back(
            std::make_unique<screened>(ox + px(0.75), oy + px(3.85), ox + px(4.15), oy + px(6.35), landscape, dpi));
        items.push_back(
            std::make_unique<diffused>(ox + px(4.35), oy + px(3.85), ox + px(7.75), oy + px(6.35), portrait));
        text_block(0.75, 4.15, 6.38, 2, 1, seed, ox, oy);
        text_block(4.35, 7.75, 6.38, 2, 1, seed, ox, oy);

        // A table: a tinted head row, ruled cells of short text.
        const double tx0 = 0.75, tx1 = 7.75, ty0 = 6.9, row_h = 0.32;
        const int rows = 6, cols = 4;
        // The tint goes in before the rule on the same top row; the stable sort keeps that order,
        // so the rule is painted over the tint.
        items.push_back(
            std::make_unique<screened>(ox + px(tx0), oy + px(ty0), ox + px(tx1), oy + px(ty0 + row_h), flat_tint, dpi));
        // One more rule than there are rows closes the table at the bottom; the column loop does
        // the same for the right side.
        for (int i = 0; i <= rows; ++i) r(tx0, ty0 + i * row_h, tx1, ty0 + i * row_h + 0.007);
        for (int j = 0; j <= cols; ++j) {
            const double x = tx0 + (tx1 - tx0) * j / cols;
            // Extends past the last row line by one rule thickness, which fills the bottom corner.
            r(x, ty0, x + 0.007, ty0 + rows * row_h + 0.007);
        }
        for (int i = 0; i < rows; ++i)
            for (int j = 0; j < cols; ++j) {
                const double x = tx0 + (tx1 - tx0) * j / cols;
                text_block(x + 0.08, x + (tx1 - tx0) / cols - 0.08, ty0 + i * row_h + 0.02, 1, 0, seed, ox, oy);
            }

        text_block(0.75, 7.75, 8.95, 7, 0, seed, ox, oy);
        r(0.75, 10.35, 7.75, 10.36);
        text_block(3.9, 4.6, 10.4, 1, 1, seed, ox, oy);
    }

    scene(int dpi_) : dpi(dpi_) {
        // text_block selects fonts by these positions, and the fonts must exist before pages are
        // added because text keeps pointers to their glyphs.
        fonts.push_back(make_font(10, dpi, false));
        fonts.push_back(make_font(8, dpi, false));
        fonts.push_back(make_font(18, dpi, true));
    }

    // One picture over the whole frame.
    void add_picture(int width, int height, picture p) {
        items.push_back(std::make_unique<screened>(0, 0, width, height, p, dpi));
    }

    void sort() {
        // Ordering by first row lets row() stop early. Being stable, the sort keeps the order of
        // insertion for elements that start on the same row, which decides which of them ends on
        // top.
        std::stable_sort(items.begin(), items.end(), [](const auto& a, const auto& b) { return a->y0 < b->y0; });
    }

    // Rows must be asked for top first: the diffused pictures carry state.
    void row(int y, std::uint32_t* out, int width, const inks& ink) {
        std::fill(out, out + width, ink.paper());
        for (const auto& e : items) {
            // The items are sorted by y0, so everything after this one starts further down as
            // well.
            if (e->y0 > y) break;
            if (y < e->y1) e->paint(y, out, width, ink);
        }
    }
};

scene page_scene(const layout& s) {
    scene sc(s.dpi);
    const int pw = static_cast<int>(std::lround(page_w_in * s.dpi));
    const int ph = static_cast<int>(std::lround(page_h_in * s.dpi));
    std::uint64_t seed = 1;
    // Tiles the image with letter pages, the last ones cut off at the edges. The 20000 pixel
    // square at 600 dpi takes 4 * 4 pages of 5100 * 6600. Seeds lie 1000 apart and a page uses 52,
    // so no two lines share one.
    for (int oy = 0; oy < s.height; oy += ph)
        for (int ox = 0; ox < s.width; ox += pw) sc.add_page(ox, oy, 1000 * seed++);
    sc.sort();
    return sc;
}

scene photo_scene(const layout& s) {
    scene sc(s.dpi);
    // A scene with one element needs no sorting.
    sc.add_picture(s.width, s.height, landscape);
    return sc;
}

int default_bpl(const layout& s) {
    // A layout may fix its own line length; zero asks for the smallest even number of bytes that
    // holds the width. At one bit per pixel, 5100 pixels give 638 bytes.
    if (s.bytes_per_line) return s.bytes_per_line;
    if (s.kind == depth::color_256 || s.kind == depth::rgb24) return (s.width + 1) / 2 * 2;
    return (s.width + 15) / 16 * 2;
}

// Standard PCX reading takes plane 0 as the low bit; the printer takes it
// as the high one. The header palette is written for the standard reading.
int reverse4(int v) { return ((v & 1) << 3) | ((v & 2) << 1) | ((v & 4) >> 1) | ((v & 8) >> 3); }

}  // namespace

layout letter_mono_600() { return {5100, 6600, 600, depth::mono, 0}; }
// Sets 319 bytes per line, an odd length, where default_bpl would have chosen 320.
layout letter_color16_300() { return {2550, 3300, 300, depth::color_16, 319}; }
layout letter_color256_300() { return {2550, 3300, 300, depth::color_256, 0}; }
layout poster_mono() { return {20000, 20000, 600, depth::mono, 0}; }
layout letter_rgb24_300() { return {2550, 3300, 300, depth::rgb24, 0}; }
layout poster_rgb24() { return {20000, 20000, 300, depth::rgb24, 0}; }
// The final true selects a single picture over the whole frame instead of composed pages.
layout photo_rgb24() { return {640, 480, 72, depth::rgb24, 0, true}; }
layout photo_color256() { return {320, 200, 72, depth::color_256, 0, true}; }

bytes palette256() {
    bytes p;
    // The eight greys appear twice, so that 8 + k has the same density as k.
    for (int j = 0; j < 16; ++j) {
        const auto g = static_cast<std::uint8_t>((j & 7) * 255 / 7);
        p.insert(p.end(), {g, g, g});
    }
    for (int r = 0; r < 6; ++r)
        for (int g = 0; g < 6; ++g)
            for (int b = 0; b < 6; ++b)
                p.insert(p.end(), {static_cast<std::uint8_t>(r * 51), static_cast<std::uint8_t>(g * 51),
                                   static_cast<std::uint8_t>(b * 51)});
    // The greys and the cube fill 232 entries; the remaining 24 are greys from 8 to 238 in steps
    // of 10.
    while (p.size() < 768) {
        const auto g = static_cast<std::uint8_t>(8 + 10 * (p.size() / 3 - 232));
        p.insert(p.end(), {g, g, g});
    }
    return p;
}

// The sink is called many times, with pointers to buffers that are freed or reused afterwards, so
// it must consume the bytes before it returns.
void encode(const layout& s, const sink& out) {
    const int bpl = default_bpl(s);
    testpcx::image im;
    // The header stores the last pixel's coordinates, inclusive, hence one less than the size.
    im.xmax = s.width - 1;
    im.ymax = s.height - 1;
    im.hdpi = im.vdpi = s.dpi;
    im.bytes_per_line = bpl;
    switch (s.kind) {
    case depth::mono: im.colormap = {0, 0, 0, 255, 255, 255}; break;
    case depth::color_16:
        im.nplanes = 4;
        for (int v = 0; v < 16; ++v) {
            // Value 14 is binary 1110 and reverses to 0111, level 7, so it is white; value 1
            // reverses to 8, whose low three bits give black.
            const auto g = static_cast<std::uint8_t>((reverse4(v) & 7) * 255 / 7);
            im.colormap.insert(im.colormap.end(), {g, g, g});
        }
        break;
    case depth::color_256:
        im.bits_per_pixel = 8;
        im.palette_info = 1;
        break;
    case depth::rgb24:
        im.bits_per_pixel = 8;
        im.nplanes = 3;
        break;
    }
    const bytes head = testpcx::header(im);
    out(head.data(), head.size());

    scene sc = s.photo ? photo_scene(s) : page_scene(s);
    const inks ink{s.kind};
    // Packing bits reads bpl * 8 pixels, which can exceed the width: 638 bytes need 5104 pixels
    // for a width of 5100.
    std::vector<std::uint32_t> px(static_cast<std::size_t>(std::max(s.width, bpl * 8)));
    bytes line(static_cast<std::size_t>(bpl));
    auto put_line = [&] {
        // Each line is coded separately, so no run crosses from one line or plane into the next. A
        // PCX run counts at most 63 bytes.
        const bytes runs = testpcx::encode_runs(line, 63);
        out(runs.data(), runs.size());
    };
    for (int y = 0; y < s.height; ++y) {
        // Pixels beyond the width are paper, as encoders pad them.
        std::fill(px.begin(), px.end(), ink.paper());
        sc.row(y, px.data(), s.width, ink);
        switch (s.kind) {
        case depth::mono:
            for (int i = 0; i < bpl; ++i) {
                int b = 0;
                // The leftmost pixel goes into the high bit. Monochrome pixels are 0 or 1, so the
                // OR cannot disturb its neighbours.
                for (int k = 0; k < 8; ++k) b = b << 1 | px[static_cast<std::size_t>(i * 8 + k)];
                line[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(b);
            }
            put_line();
            break;
        case depth::color_16:
            for (int plane = 0; plane < 4; ++plane) {
                // Plane 0 carries the index bit worth 8 and plane 3 the bit worth 1, the order the
                // printer expects.
                const int weight = 8 >> plane;
                for (int i = 0; i < bpl; ++i) {
                    int b = 0;
                    for (int k = 0; k < 8; ++k) b = b << 1 | ((px[static_cast<std::size_t>(i * 8 + k)] & weight) != 0);
                    line[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(b);
                }
                put_line();
            }
            break;
        case depth::color_256:
            for (int i = 0; i < bpl; ++i)
                line[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(px[static_cast<std::size_t>(i)]);
            put_line();
            break;
        case depth::rgb24:
            // Writes the row three times, as its red, green and blue planes.
            for (int shift : {16, 8, 0}) {
                for (int i = 0; i < bpl; ++i)
                    line[static_cast<std::size_t>(i)] =
                        static_cast<std::uint8_t>(px[static_cast<std::size_t>(i)] >> shift);
                put_line();
            }
            break;
        }
    }
    // The palette follows the last row: the marker byte 0x0C, then 256 entries of three bytes.
    if (s.kind == depth::color_256) {
        const std::uint8_t marker = 0x0C;
        out(&marker, 1);
        const bytes pal = palette256();
        out(pal.data(), pal.size());
    }
}

bytes encode_to_memory(const layout& s) {
    bytes all;
    encode(s, [&](const std::uint8_t* p, std::size_t n) { all.insert(all.end(), p, p + n); });
    return all;
}

void encode_to_file(const layout& s, const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) throw std::runtime_error("cannot write " + path);
    bool ok = true;
    // Once a write fails, ok stays false and later writes are skipped; the encoding still runs to
    // its end, as a sink has no way to stop it.
    encode(s, [&](const std::uint8_t* p, std::size_t n) { ok = ok && std::fwrite(p, 1, n, f) == n; });
    // fclose is tested first so that the file is closed even after a failed write. It can also be
    // the first to report an error, when the buffered bytes are flushed.
    if (std::fclose(f) != 0 || !ok) throw std::runtime_error("cannot write " + path);
}

}  // namespace benchpage
