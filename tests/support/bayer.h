// What tone printing should print, worked out apart from the program: the
// 8 × 8 Bayer matrix built by its recursion, the level of a grey rounded in
// floating point, and the dot of a pixel.
#pragma once

#include <array>
#include <cmath>

namespace testbayer {

using matrix = std::array<std::array<int, 8>, 8>;

// M(2n) = [4M, 4M + 2; 4M + 3, 4M + 1], from M(1) = [0].
inline matrix by_recursion() {
    matrix m{};
    for (int n = 1; n < 8; n *= 2)
        for (int y = n - 1; y >= 0; --y)
            for (int x = n - 1; x >= 0; --x) {
                const int v = 4 * m[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)];
                auto at = [&m](int yy, int xx) -> int& {
                    return m[static_cast<std::size_t>(yy)][static_cast<std::size_t>(xx)];
                };
                at(y, x) = v;
                at(y, x + n) = v + 2;
                at(y + n, x) = v + 3;
                at(y + n, x + n) = v + 1;
            }
    return m;
}

inline const matrix bayer = by_recursion();

// Dots of a flat grey in each 8 × 8 cell: 64 × darkness, to the nearest.
inline int level(int grey) { return static_cast<int>(std::lround(64.0 * (255 - grey) / 255.0)); }

// Image pixel (x, y) of grey `grey`: the matrix anchored at the image's
// top-left pixel; a negative takes the dots the positive leaves.
inline bool dot(int grey, int x, int y, bool negative) {
    const bool d = bayer[static_cast<std::size_t>(y & 7)][static_cast<std::size_t>(x & 7)] < level(grey);
    return d != negative;
}

}  // namespace testbayer
