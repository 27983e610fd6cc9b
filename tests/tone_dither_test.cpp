// The ordered dither of tone printing, dot for dot: the matrix, the 65
// levels, and the pattern of every grey 0–255 against the Bayer matrix built
// here by its recursion.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <set>
#include <string>

#include "bayer.h"
#include "paths/tone.h"

namespace {

TEST(Bayer, IsTheRecursiveMatrix) {
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(bayer8[y][x], testbayer::bayer[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)])
                << x << "," << y;
}

TEST(Level, SixtyFiveLevelsFromBlackToWhite) {
    std::set<int> seen;
    for (int g = 0; g < 256; ++g) {
        EXPECT_EQ(tone_level(g), testbayer::level(g)) << "grey " << g;
        seen.insert(tone_level(g));
    }
    EXPECT_EQ(tone_level(0), 64);
    EXPECT_EQ(tone_level(255), 0);
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(tone_levels));
}

// Every grey: its level's count of dots in the cell, each where the matrix
// puts it.
TEST(Pattern, EveryGreyGivesItsLevelsDots) {
    for (int g = 0; g < 256; ++g) {
        SCOPED_TRACE("grey " + std::to_string(g));
        int dots = 0;
        for (int r = 0; r < 8; ++r) {
            const std::uint8_t p = tone_pattern(g, r);
            dots += std::popcount(p);
            for (int c = 0; c < 8; ++c)
                EXPECT_EQ((p >> (7 - c)) & 1, testbayer::dot(g, c, r, false) ? 1 : 0) << "row " << r << " column " << c;
        }
        EXPECT_EQ(dots, testbayer::level(g));
    }
}

// A darker grey keeps every dot of a lighter one, so a slow ramp never
// flickers between patterns.
TEST(Pattern, DarkerGreysAddDots) {
    for (int g = 1; g < 256; ++g)
        for (int r = 0; r < 8; ++r) {
            const std::uint8_t darker = tone_pattern(g - 1, r), lighter = tone_pattern(g, r);
            EXPECT_EQ(darker & lighter, lighter) << "grey " << g << " row " << r;
        }
}

}  // namespace
