// Two source pictures for fixtures that other programs encode: a
// photograph-like scene (soft gradients, a glow, textured ground, a dark
// silhouette, film grain: thousands of colours) and a test page (a grey ramp
// from black to white, colour bars, black rules on white). Both are computed
// from the pixel position alone with a fixed-seed hash, so they are the same
// on every run. The alpha channel, for encoders of transparent images, is a
// ramp from clear to opaque with a half-clear disc.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace testpic {

struct rgba {
    int r, g, b, a = 255;
};

struct picture {
    int width = 0, height = 0;
    std::vector<rgba> px;  // row by row, top row first
    const rgba& at(int x, int y) const { return px[static_cast<std::size_t>(y * width + x)]; }
};

inline int to8(double v) { return std::clamp(static_cast<int>(std::lround(255.0 * v)), 0, 255); }

// Deterministic grain in [−1, 1] for a pixel.
inline double grain(int x, int y) {
    std::uint32_t h = static_cast<std::uint32_t>(x) * 0x9E3779B1u ^ static_cast<std::uint32_t>(y) * 0x85EBCA77u;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    return static_cast<double>(h & 0xFFFF) / 32767.5 - 1.0;
}

inline picture photograph(int w, int h) {
    picture p{w, h, {}};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double u = (x + 0.5) / w, v = (y + 0.5) / h;
            double r = 0.35 + 0.45 * v, g = 0.55 + 0.3 * v, b = 0.95 - 0.1 * v;
            const double sun = std::hypot(u - 0.7, v - 0.22);
            const double glow = std::exp(-sun * sun / 0.01);
            r += 0.6 * glow, g += 0.5 * glow, b += 0.1 * glow;
            const double hill = 0.62 + 0.07 * std::sin(7.0 * u + 1.1) + 0.03 * std::sin(23.0 * u);
            if (v > hill) {
                const double d = v - hill;
                r = 0.25 + 0.15 * std::sin(45.0 * u * (1 + v)) - 0.4 * d;
                g = 0.45 + 0.12 * std::cos(31.0 * u + 9 * v) - 0.5 * d;
                b = 0.15 + 0.2 * d;
            }
            if (v > 0.3 && v < 0.8 && std::fabs(u - 0.22) < 0.06 * (v - 0.3) / 0.3 + 0.01) {
                r = 0.08, g = 0.22 + 0.1 * std::sin(70 * v), b = 0.1;
            }
            const double n = 0.06 * grain(x, y);
            p.px.push_back({to8(r + n), to8(g + n), to8(b + n)});
        }
    return p;
}

inline picture test_page(int w, int h) {
    static constexpr rgba bars[] = {{255, 255, 255}, {255, 255, 0}, {0, 255, 255}, {0, 255, 0},
                                    {255, 0, 255},   {255, 0, 0},   {0, 0, 255},   {0, 0, 0}};
    picture p{w, h, {}};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            rgba c{255, 255, 255};
            const int band = 4 * y / h;
            if (band == 1) {
                const int g = to8(static_cast<double>(x) / (w - 1));
                c = {g, g, g};
            } else if (band == 2) {
                c = bars[8 * x / w];
            } else if (band == 3) {
                // Darker bars under the bright ones, and a ramp of one colour.
                const rgba& k = bars[8 * x / w];
                c = y < h * 7 / 8 ? rgba{k.r / 3, k.g / 3, k.b / 3} : rgba{to8(x / (w - 1.0)), 64, 160};
            } else if (y % 12 < 2 && x > w / 10 && x < w * 9 / 10) {
                c = {0, 0, 0};
            }
            p.px.push_back(c);
        }
    return p;
}

inline picture with_alpha(picture p) {
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            const double u = (x + 0.5) / p.width, v = (y + 0.5) / p.height;
            int a = to8(u);
            if (std::hypot(u - 0.5, v - 0.5) < 0.2) a = 128;
            p.px[static_cast<std::size_t>(y * p.width + x)].a = a;
        }
    return p;
}

inline void write_ppm(const std::string& path, const picture& p) {
    std::ofstream f(path, std::ios::binary);
    f << "P6\n" << p.width << " " << p.height << "\n255\n";
    for (const rgba& c : p.px) f.put(static_cast<char>(c.r)).put(static_cast<char>(c.g)).put(static_cast<char>(c.b));
    if (!f) throw std::runtime_error("cannot write " + path);
}

// A netpbm PAM with an alpha channel, which ImageMagick and netpbm both read.
inline void write_pam(const std::string& path, const picture& p) {
    std::ofstream f(path, std::ios::binary);
    f << "P7\nWIDTH " << p.width << "\nHEIGHT " << p.height << "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
    for (const rgba& c : p.px)
        f.put(static_cast<char>(c.r))
            .put(static_cast<char>(c.g))
            .put(static_cast<char>(c.b))
            .put(static_cast<char>(c.a));
    if (!f) throw std::runtime_error("cannot write " + path);
}

}  // namespace testpic
