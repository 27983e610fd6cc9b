// Writes a folder of small PCX files of every layout, for comparing what two
// builds print (bench/compare-builds):
//
//   dotjob_bench_cases DIR [COUNT]
//
// Each file draws its layout, size, line length, run layout, encoding,
// colours, palette and truncation from a fixed seed, so every build writes
// the same files. Among them are headers that the job refuses, files cut
// inside the header or the data, and runs that cross line and row ends.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "pcx_writer.h"

namespace {

struct rng {
    std::uint64_t s;
    explicit rng(std::uint64_t seed) : s(seed * 0x9E3779B97F4A7C15ull + 7) {}
    std::uint64_t next() {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        return s;
    }
    int below(int n) { return static_cast<int>(next() % static_cast<std::uint64_t>(n)); }
    bool chance(int percent) { return below(100) < percent; }
};

struct layout {
    int bits, planes;
};
// The layouts of the classic paths and of tone printing, then a few that
// neither prints.
constexpr layout layouts[] = {
    {1, 1}, {1, 1}, {1, 1}, {1, 1}, {1, 1}, {1, 4}, {1, 4}, {1, 4}, {1, 4}, {8, 1}, {8, 1},  {8, 1}, {8, 1}, {8, 3},
    {8, 3}, {8, 4}, {1, 2}, {1, 3}, {2, 1}, {4, 1}, {2, 4}, {4, 4}, {8, 2}, {1, 5}, {16, 1}, {0, 1}, {1, 0}, {24, 1},
};

testpcx::bytes data_for(rng& r, std::size_t size) {
    testpcx::bytes d(size);
    const int style = r.below(5);
    std::uint8_t v = static_cast<std::uint8_t>(r.next());
    for (std::size_t i = 0; i < size; ++i) {
        switch (style) {
        case 0: d[i] = static_cast<std::uint8_t>(r.next()); break;  // noise: singles and codes
        case 1:                                                     // runs of any length
            if (r.chance(8)) v = static_cast<std::uint8_t>(r.next());
            d[i] = v;
            break;
        case 2: d[i] = r.chance(50) ? 0xFF : 0x00; break;  // paper and ink
        case 3: d[i] = static_cast<std::uint8_t>(i * 37 / 5); break;
        default:  // high values, which only runs can carry
            d[i] = static_cast<std::uint8_t>(0xC0 | r.below(64));
        }
    }
    return d;
}

testpcx::bytes make_case(int n) {
    rng r(static_cast<std::uint64_t>(n) + 1);
    const layout& l = layouts[r.below(sizeof layouts / sizeof layouts[0])];
    const int width = r.chance(10) ? 1 + r.below(2000) : 1 + r.below(200);
    const int height = 1 + r.below(r.chance(10) ? 200 : 24);
    const int bits = l.bits > 0 ? l.bits : 1;
    int bpl = (width * bits + 15) / 16 * 2;
    if (r.chance(15)) bpl += r.below(9);
    if (r.chance(4)) bpl = r.below(3) - 1;        // 0 or negative
    if (r.chance(4)) bpl = bpl / 2 + r.below(2);  // too short for the width
    testpcx::image im = testpcx::typed(l.planes, l.bits, width, height, bpl);
    if (r.chance(8)) im = testpcx::bounds(im, 10, 9 + width, 3, 2 + height);
    if (r.chance(3)) im.ymax = im.ymin - 1 - r.below(2);  // no rows
    if (r.chance(10)) im.version = 3;
    if (r.chance(8)) im.encoding = 0;
    if (r.chance(25)) im.max_run = 1 + r.below(63);
    im.runs_per_line = r.chance(50);
    if (r.chance(60)) {
        im.colormap.resize(48);
        for (auto& b : im.colormap) b = static_cast<std::uint8_t>(r.next());
    }
    const std::size_t lines = static_cast<std::size_t>(height) * static_cast<std::size_t>(l.planes > 0 ? l.planes : 1);
    im.data = data_for(r, lines * static_cast<std::size_t>(bpl > 0 ? bpl : 0));
    if (l.bits == 8 && r.chance(80)) {
        im.palette.resize(768);
        for (auto& b : im.palette) b = static_cast<std::uint8_t>(r.next());
    }
    testpcx::bytes file = im.encoding == 0 ? testpcx::raw(im, im.data) : testpcx::encode(im);
    if (im.encoding == 0 && !im.palette.empty()) {
        file.push_back(0x0C);
        file.insert(file.end(), im.palette.begin(), im.palette.end());
    }
    if (r.chance(12)) file.resize(static_cast<std::size_t>(r.below(static_cast<int>(file.size()) + 1)));
    return file;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: %s DIR [COUNT]\n", argv[0]);
        return 2;
    }
    const int count = argc == 3 ? std::atoi(argv[2]) : 1500;
    for (int n = 0; n < count; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "/case-%04d.pcx", n);
        testpcx::write_file(std::string(argv[1]) + name, make_case(n));
    }
    return 0;
}
