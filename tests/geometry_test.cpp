// Page layout end to end, as a table: images from 1 × 1 to 20000 × 20000 on
// every paper, in every scaling, position and orientation, at every
// resolution, with and without tone printing and moves. Each case runs the
// built dotjob through a small helper that forks it and reads its peak RSS,
// reads the job back with the built dotview --info, and holds the page
// against a box worked out here from the layout rules: the black dots of an
// all-black image are the visible part of its box, to a dot on every edge,
// all inside the printable area, on the paper and in the orientation the
// rules give; and dotjob's peak RSS is at most 4 MiB (not in a sanitizer
// build, whose shadow memory counts too).
//
// The combinations are a covering design rather than their product: every
// pair of levels of any two factors, and every triple of scaling, position
// and orientation, the factors that decide where a box goes and which way
// the page turns. Named cases add the extremes.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "pcl/paper.h"
#include "pcx_writer.h"
#include "run.h"

namespace {

// ---------------------------------------------------------------- factors

// All-black images: one-bit planes whose 1 bits print as dots, or, for tone
// printing, whose 0 bits are black. `ppi` is what the rules make of the
// header: 200 where it says so, 100 (the default) where its dpi fields are
// missing, implausible or the image's own pixel size.
struct picture {
    const char* name;
    int w, h, hdpi, vdpi;
    double ppi;
};
const picture pictures[] = {
    {"1x1", 1, 1, 0, 0, 100},
    {"320x200", 320, 200, 200, 200, 200},
    {"640x480", 640, 480, 200, 200, 200},
    {"1728x2200", 1728, 2200, 200, 200, 200},
    {"1024x768_own_size", 1024, 768, 1024, 768, 100},
    {"300x300_own_size", 300, 300, 300, 300, 100},
    {"97x61_dpi_1", 97, 61, 1, 1, 100},
    {"20000x1", 20000, 1, 0, 0, 100},
    {"1x20000_dpi_65535", 1, 20000, 65535, 65535, 100},
    {"poster_20000x20000", 20000, 20000, 20000, 20000, 100},
};
constexpr int poster = 9;

// The sheets as their standards give them, upright; the name is the
// command line's and dotview's.
constexpr double mm = 1 / 25.4;
struct sheet {
    const char* name;
    double w, h;  // inches
};
const sheet sheets[] = {
    {"letter", 8.5, 11},        {"legal", 8.5, 14},         {"executive", 7.25, 10.5},  {"ledger", 11, 17},
    {"a3", 297 * mm, 420 * mm}, {"a4", 210 * mm, 297 * mm}, {"a5", 148 * mm, 210 * mm}, {"com10", 4.125, 9.5},
    {"monarch", 3.875, 7.5},    {"dl", 110 * mm, 220 * mm}, {"c5", 162 * mm, 229 * mm}, {"b5", 176 * mm, 250 * mm},
};

enum class mode { automatic, fit, fill, none, fit_percent, natural_percent };
struct scaling {
    const char* sw;
    mode m;
    double percent;
};
const scaling scalings[] = {
    {"-sauto", mode::automatic, 0},      {"-sfit", mode::fit, 0},
    {"-sfill", mode::fill, 0},           {"-snone", mode::none, 0},
    {"-s50", mode::fit_percent, 50},     {"-s150", mode::fit_percent, 150},
    {"-n1", mode::natural_percent, 1},   {"-n25", mode::natural_percent, 25},
    {"-n33", mode::natural_percent, 33}, {"-n250", mode::natural_percent, 250},
};

// The share of the area's room beside the box that lies left of it and
// above it: 0 for left and top, 1 for right and bottom, one half centred.
struct anchor {
    const char* word;
    double hx, hy;
};
const anchor anchors[] = {
    {"center", 0.5, 0.5}, {"top", 0.5, 0},     {"bottom", 0.5, 1},    {"left", 0, 0.5},       {"right", 1, 0.5},
    {"top-left", 0, 0},   {"top-right", 1, 0}, {"bottom-left", 0, 1}, {"bottom-right", 1, 1},
};

// dotview names the orientation as the switch does.
const char* const turns[] = {"auto", "portrait", "landscape", "reverse-landscape", "reverse-portrait"};
constexpr int auto_turn = 0;

const int resolutions[] = {75, 100, 150, 300, 600};

struct move {
    const char* x;  // the switch's value, inches; empty: none
    const char* y;
};
const move moves[] = {{"", ""}, {"0.5", "0.25"}, {"-1", ""}, {"", "-2"}, {"3.25", "5"}, {"-0.3", "0.1"}};

const double ppis[] = {0, 72, 300};  // -d; 0: none

enum factor { f_picture, f_sheet, f_scaling, f_anchor, f_turn, f_res, f_tone, f_move, f_ppi, n_factors };
template <class T, std::size_t N>
constexpr int count(const T (&)[N]) {
    return static_cast<int>(N);
}
constexpr int levels[n_factors] = {
    count(pictures), count(sheets), count(scalings), count(anchors), count(turns), count(resolutions), 2,
    count(moves),    count(ppis)};
// Factors every triple of whose levels is covered.
constexpr factor triple[] = {f_scaling, f_anchor, f_turn};

using row = std::array<int, n_factors>;

// The poster in tone takes seconds a run; it comes in the named cases only.
bool allowed(int f1, int l1, int f2, int l2) {
    if (f1 > f2) std::swap(f1, f2), std::swap(l1, l2);
    return !(f1 == f_picture && f2 == f_tone && l1 == poster && l2 == 1);
}

// ------------------------------------------------------- covering design

class cover {
  public:
    cover() {
        for (int a = 0; a < n_factors; ++a)
            for (int b = a + 1; b < n_factors; ++b)
                for (int la = 0; la < levels[a]; ++la)
                    for (int lb = 0; lb < levels[b]; ++lb)
                        if (allowed(a, la, b, lb)) pairs_[key2(a, la, b, lb)] = false;
        for (int i = 0; i < levels[triple[0]]; ++i)
            for (int j = 0; j < levels[triple[1]]; ++j)
                for (int k = 0; k < levels[triple[2]]; ++k) triples_[key3(i, j, k)] = false;
    }

    // The new targets a full row covers.
    int gain(const row& r) const {
        int g = 0;
        for (int a = 0; a < n_factors; ++a)
            for (int b = a + 1; b < n_factors; ++b) g += open_pair(a, r[a], b, r[b]);
        return g + open_triple(r);
    }
    void take(const row& r) {
        for (int a = 0; a < n_factors; ++a)
            for (int b = a + 1; b < n_factors; ++b) {
                auto it = pairs_.find(key2(a, r[a], b, r[b]));
                if (it != pairs_.end()) it->second = true;
            }
        triples_[key3(r[triple[0]], r[triple[1]], r[triple[2]])] = true;
    }
    // What choosing level l of factor f adds to a partial row (-1: not set).
    int gain_of(row r, int f, int l) const {
        r[static_cast<std::size_t>(f)] = l;
        int g = 0;
        for (int o = 0; o < n_factors; ++o)
            if (o != f && r[o] >= 0) g += open_pair(f, l, o, r[o]);
        if (r[triple[0]] >= 0 && r[triple[1]] >= 0 && r[triple[2]] >= 0) g += open_triple(r);
        return g;
    }
    // The targets still open, each as the levels it fixes (-1: free);
    // the triples first, while any is open.
    std::vector<row> open_targets() const {
        std::vector<row> t;
        row r;
        for (const auto& [k, done] : triples_)
            if (!done) {
                r.fill(-1);
                r[triple[0]] = k / 10000, r[triple[1]] = k / 100 % 100, r[triple[2]] = k % 100;
                t.push_back(r);
            }
        if (!t.empty()) return t;
        for (const auto& [k, done] : pairs_)
            if (!done) {
                r.fill(-1);
                r[static_cast<std::size_t>(k / 1000000)] = static_cast<int>(k / 10000 % 100);
                r[static_cast<std::size_t>(k / 100 % 100)] = static_cast<int>(k % 100);
                t.push_back(r);
            }
        return t;
    }
    int open_count() const {
        int n = 0;
        for (const auto& [k, done] : pairs_) n += !done;
        for (const auto& [k, done] : triples_) n += !done;
        return n;
    }

  private:
    static long key2(int a, int la, int b, int lb) {
        if (a > b) std::swap(a, b), std::swap(la, lb);
        return a * 1000000L + la * 10000L + b * 100L + lb;
    }
    static int key3(int i, int j, int k) { return i * 10000 + j * 100 + k; }
    int open_pair(int a, int la, int b, int lb) const {
        auto it = pairs_.find(key2(a, la, b, lb));
        return it != pairs_.end() && !it->second;
    }
    int open_triple(const row& r) const {
        auto it = triples_.find(key3(r[triple[0]], r[triple[1]], r[triple[2]]));
        return it != triples_.end() && !it->second;
    }
    std::map<long, bool> pairs_;
    std::map<int, bool> triples_;
};

bool row_allowed(const row& r) {
    for (int a = 0; a < n_factors; ++a)
        for (int b = a + 1; b < n_factors; ++b)
            if (r[a] >= 0 && r[b] >= 0 && !allowed(a, r[a], b, r[b])) return false;
    return true;
}

// Greedy, the same rows every run: of a few candidate rows, each started
// from a target still open and filled in factor by factor with the level
// that covers most, the one that covers most.
std::vector<row> design() {
    std::mt19937 rng(20261224);
    cover c;
    std::vector<row> rows;
    for (std::vector<row> open = c.open_targets(); !open.empty(); open = c.open_targets()) {
        row best{};
        int best_gain = -1;
        for (int candidate = 0; candidate < 16; ++candidate) {
            row r = open[rng() % open.size()];
            std::array<int, n_factors> order;
            for (int f = 0; f < n_factors; ++f) order[static_cast<std::size_t>(f)] = f;
            std::shuffle(order.begin(), order.end(), rng);
            for (int f : order) {
                if (r[static_cast<std::size_t>(f)] >= 0) continue;
                int pick = -1, pick_gain = -1;
                const auto from = static_cast<int>(rng() % static_cast<unsigned>(levels[f]));
                for (int i = 0; i < levels[f]; ++i) {
                    const int l = (from + i) % levels[f];
                    row t = r;
                    t[static_cast<std::size_t>(f)] = l;
                    if (!row_allowed(t)) continue;
                    const int g = c.gain_of(r, f, l);
                    if (g > pick_gain) pick = l, pick_gain = g;
                }
                r[static_cast<std::size_t>(f)] = pick;
            }
            const int g = c.gain(r);
            if (g > best_gain) best = r, best_gain = g;
        }
        c.take(best);
        rows.push_back(best);
    }
    return rows;
}

// ------------------------------------------------------------- the rules

struct box {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // inches from the page's top-left corner
    double w() const { return x1 - x0; }
    double h() const { return y1 - y0; }
};

struct page {
    const char* orientation;
    double sheet_w, sheet_h;  // as the reader holds the page
    box area, seen;           // the printable area, and the part of the image's box inside it
    bool shows;               // the box reaches into the area
    double measure;           // what auto turning compares
};

// The command line takes a move to 1/300 inch as it always has: 0.5 added,
// then truncated toward zero (-x-1 is 299/300 inch to the left).
double cli_inches(const char* text) { return *text ? std::trunc(std::stod(text) * 300 + 0.5) / 300 : 0; }

page lay_out(const row& r, int turn) {
    const picture& pic = pictures[r[f_picture]];
    const sheet& sh = sheets[r[f_sheet]];
    const scaling& sc = scalings[r[f_scaling]];
    const anchor& an = anchors[r[f_anchor]];
    const move& mv = moves[r[f_move]];
    const bool across = turn == 2 || turn == 3;  // landscape either way
    page p;
    p.orientation = turns[turn];
    p.sheet_w = across ? sh.h : sh.w;
    p.sheet_h = across ? sh.w : sh.h;
    // A quarter inch at the sheet's left and right edges, 0.2 inch at its
    // top and bottom, turned with the page.
    const double side = across ? 0.2 : 0.25, end = across ? 0.25 : 0.2;
    p.area = {side, end, p.sheet_w - side, p.sheet_h - end};

    const double ppi = ppis[r[f_ppi]] > 0 ? ppis[r[f_ppi]] : pic.ppi;
    const double nw = pic.w / ppi, nh = pic.h / ppi;
    const double fit = std::min(p.area.w() / nw, p.area.h() / nh);
    const double fill = std::max(p.area.w() / nw, p.area.h() / nh);
    double k = 1;
    switch (sc.m) {
    case mode::automatic: k = nw > p.area.w() || nh > p.area.h() ? fit : 1; break;
    case mode::fit: k = fit; break;
    case mode::fill: k = fill; break;
    case mode::none: k = 1; break;
    case mode::fit_percent: k = fit * sc.percent / 100; break;
    case mode::natural_percent: k = sc.percent / 100; break;
    }
    const double bw = nw * k, bh = nh * k;
    const double bx = p.area.x0 + an.hx * (p.area.w() - bw) + cli_inches(mv.x);
    const double by = p.area.y0 + an.hy * (p.area.h() - bh) + cli_inches(mv.y);
    p.seen = {std::max(bx, p.area.x0), std::max(by, p.area.y0), std::min(bx + bw, p.area.x1),
              std::min(by + bh, p.area.y1)};
    p.shows = p.seen.w() > 0 && p.seen.h() > 0;
    // The printed part of the box; for fill, which always covers the area,
    // the share of the image that shows.
    const double printed = p.shows ? p.seen.w() * p.seen.h() : 0;
    p.measure = sc.m == mode::fill ? printed / (bw * bh) : printed;
    return p;
}

// No orientation asked: landscape when that prints the box larger; a tie
// (to rounding of the arithmetic) stays portrait.
page expected_page(const row& r) {
    if (r[f_turn] != auto_turn) return lay_out(r, r[f_turn]);
    const page upright = lay_out(r, 1), turned = lay_out(r, 2);
    return turned.measure > upright.measure * (1 + 1e-7) ? turned : upright;
}

// ------------------------------------------------------------ one case

struct job_case {
    std::string name;
    row r;
    bool defaults_left_out;  // named cases give only the switches they change
};

std::vector<std::string> switches(const job_case& c) {
    const row& r = c.r;
    std::vector<std::string> s;
    const bool omit = c.defaults_left_out;
    if (!omit || r[f_sheet] != 0) s.push_back(std::string("-p") + sheets[r[f_sheet]].name);
    if (!omit || r[f_scaling] != 0) s.push_back(scalings[r[f_scaling]].sw);
    if (!omit || r[f_anchor] != 0) s.push_back(std::string("-a") + anchors[r[f_anchor]].word);
    if (!omit || r[f_turn] != auto_turn) s.push_back(std::string("-o") + turns[r[f_turn]]);
    s.push_back("-r" + std::to_string(resolutions[r[f_res]]));
    if (r[f_tone]) s.push_back("-g");
    if (*moves[r[f_move]].x) s.push_back(std::string("-x") + moves[r[f_move]].x);
    if (*moves[r[f_move]].y) s.push_back(std::string("-y") + moves[r[f_move]].y);
    if (ppis[r[f_ppi]] > 0) {
        std::ostringstream d;
        d << "-d" << ppis[r[f_ppi]];
        s.push_back(d.str());
    }
    return s;
}

std::string image_file(const row& r) {
    return std::string(pictures[r[f_picture]].name) + (r[f_tone] ? "-grey.pcx" : ".pcx");
}

// Every row the same, encoded with runs once and repeated: the poster's
// 50 MB of image data never exist at once.
testpcx::bytes all_black(const picture& p, bool tone) {
    testpcx::image im = testpcx::typed(1, 1, p.w, p.h, (p.w + 15) / 16 * 2);
    im.hdpi = p.hdpi;
    im.vdpi = p.vdpi;
    testpcx::bytes line(static_cast<std::size_t>(im.bytes_per_line), tone ? 0xFF : 0x00);
    for (int x = 0; x < p.w; ++x) {
        auto& b = line[static_cast<std::size_t>(x / 8)];
        const auto bit = static_cast<std::uint8_t>(0x80 >> (x % 8));
        b = static_cast<std::uint8_t>(tone ? b & ~bit : b | bit);
    }
    const testpcx::bytes runs = testpcx::encode_runs(line);
    testpcx::bytes data;
    data.reserve(runs.size() * static_cast<std::size_t>(p.h));
    for (int y = 0; y < p.h; ++y) data.insert(data.end(), runs.begin(), runs.end());
    return testpcx::raw(im, data);
}

std::map<std::string, std::string> info_fields(const std::string& line) {
    std::map<std::string, std::string> f;
    std::istringstream in(line);
    std::string word;
    while (in >> word) {
        const std::size_t eq = word.find('=');
        if (eq != std::string::npos) f[word.substr(0, eq)] = word.substr(eq + 1);
    }
    return f;
}

struct dot_box {
    long x0, y0, x1, y1;
};
bool read_box(const std::string& text, dot_box& b) {
    return std::sscanf(text.c_str(), "%ld,%ld,%ld,%ld", &b.x0, &b.y0, &b.x1, &b.y1) == 4;
}

// The expected edges in dots of one axis of the visible part. A part under
// a dot long still prints a dot, about its middle and on a whole dot of
// the area.
void expected_axis(double from, double to, long first, long end, double& e0, double& e1) {
    e0 = from, e1 = to;
    if (e1 - e0 >= 1) return;
    const double mid = (e0 + e1) / 2;
    e0 = mid - 0.5, e1 = mid + 0.5;
    if (e1 > static_cast<double>(end)) e0 -= e1 - static_cast<double>(end), e1 = static_cast<double>(end);
    if (e0 < static_cast<double>(first)) e1 += static_cast<double>(first) - e0, e0 = static_cast<double>(first);
}

struct measured {
    long rss_kib = -1;
};

// Runs one case in `dir` (which holds its image); empty when the page is
// right, else what is wrong with it.
std::string run_case(const job_case& c, const testrun::scratch& dir, measured& m) {
    const row& r = c.r;
    std::vector<std::string> argv{SPAWN_BIN, DOTJOB_BIN, image_file(r), "out.prn"};
    const std::vector<std::string> sw = switches(c);
    argv.insert(argv.end(), sw.begin(), sw.end());
    std::string what;
    const testrun::result run = testrun::run(argv, dir.dir);
    long long ns = 0;
    int status = -1;
    if (run.status != 0 || std::sscanf(run.out.c_str(), "%lld %ld %d", &ns, &m.rss_kib, &status) != 3)
        return "the helper failed: " + run.out + run.err;
    if (status != 0) return "dotjob ended with status " + std::to_string(status) + ": " + run.err;
#ifndef DOTJOB_SANITIZED
    if (m.rss_kib > 4096) what += "peak RSS " + std::to_string(m.rss_kib) + " KiB over 4096; ";
#endif
    if (!*DOTVIEW_BIN) return what;
    const testrun::result view = testrun::run({DOTVIEW_BIN, "--info", "out.prn"}, dir.dir);
    if (view.status != 0 || !view.err.empty()) return what + "dotview: " + view.err;
    if (std::count(view.out.begin(), view.out.end(), '\n') != 1) return what + "not one page: " + view.out;
    auto f = info_fields(view.out);

    const page p = expected_page(r);
    const int res = resolutions[r[f_res]];
    const auto dots = [res](double in) { return static_cast<double>(res) * in; };
    const std::string size =
        std::to_string(std::lround(dots(p.sheet_w))) + "x" + std::to_string(std::lround(dots(p.sheet_h)));
    if (f["paper"] != sheets[r[f_sheet]].name) what += "paper " + f["paper"] + "; ";
    if (f["orientation"] != p.orientation) what += "orientation " + f["orientation"] + ", not " + p.orientation + "; ";
    if (f["dpi"] != std::to_string(res)) what += "dpi " + f["dpi"] + "; ";
    if (f["size"] != size) what += "sheet " + f["size"] + ", not " + size + "; ";
    if (f["off_sheet"] != "0") what += "off_sheet=" + f["off_sheet"] + "; ";
    if (!what.empty()) return what;

    // The area's whole dots: no dot may fall outside them.
    const long ax0 = std::lround(std::ceil(dots(p.area.x0) - 1e-9)),
               ay0 = std::lround(std::ceil(dots(p.area.y0) - 1e-9));
    const long ax1 = std::lround(std::floor(dots(p.area.x1) + 1e-9)),
               ay1 = std::lround(std::floor(dots(p.area.y1) + 1e-9));
    if (!p.shows) {
        if (f["ink"] != "none") return "ink " + f["ink"] + " where the box lies outside the area";
        return "";
    }
    double e[4];
    expected_axis(dots(p.seen.x0), dots(p.seen.x1), ax0, ax1, e[0], e[2]);
    expected_axis(dots(p.seen.y0), dots(p.seen.y1), ay0, ay1, e[1], e[3]);
    std::ostringstream want;
    want.setf(std::ios::fixed);
    want.precision(2);
    want << e[0] << "," << e[1] << "," << e[2] << "," << e[3];
    dot_box ink{};
    if (!read_box(f["ink"], ink)) return "ink " + f["ink"] + ", want " + want.str();
    const long got[4] = {ink.x0, ink.y0, ink.x1, ink.y1};
    for (int i = 0; i < 4; ++i)
        if (std::fabs(static_cast<double>(got[i]) - e[i]) > 1 + 1e-9) {
            what += "ink " + f["ink"] + ", want " + want.str() + " to a dot; ";
            break;
        }
    if (ink.x0 < ax0 || ink.y0 < ay0 || ink.x1 > ax1 || ink.y1 > ay1)
        what += "ink " + f["ink"] + " outside the area " + std::to_string(ax0) + "," + std::to_string(ay0) + "," +
                std::to_string(ax1) + "," + std::to_string(ay1) + "; ";
    return what;
}

// The extremes, beside the table: the smallest image filled onto the
// largest page at the finest resolution, the poster fitted (through the
// classic path and in tone), the largest enlargement in tone, and a strip
// a dot and a half thick along the area's far edge at 600 dpi, which the
// raster reaches only if it may start on an odd dot.
std::vector<job_case> named_cases() {
    // Levels by name; those not named are the first, the defaults.
    auto r = [](const char* pic, const char* paper, const char* scale, int res, bool tone, const char* where = "center",
                const char* turn = "auto") {
        row x{};
        auto find = [](const auto& table, auto same) {
            for (int i = 0; i < count(table); ++i)
                if (same(table[i])) return i;
            throw std::logic_error("no such level");
        };
        x[f_picture] = find(pictures, [pic](const picture& p) { return std::string(p.name) == pic; });
        x[f_sheet] = find(sheets, [paper](const sheet& p) { return std::string(p.name) == paper; });
        x[f_scaling] = find(scalings, [scale](const scaling& p) { return std::string(p.sw) == scale; });
        x[f_anchor] = find(anchors, [where](const anchor& p) { return std::string(p.word) == where; });
        x[f_turn] = find(turns, [turn](const char* p) { return std::string(p) == turn; });
        x[f_res] = find(resolutions, [res](int p) { return p == res; });
        x[f_tone] = tone;
        return x;
    };
    const char* big = pictures[poster].name;
    return {
        {"320x200_filled_onto_a3_at_600_dpi", r("320x200", "a3", "-sfill", 600, false), true},
        {"poster_fitted_onto_letter_at_300_dpi", r(big, "letter", "-sfit", 300, false), true},
        {"poster_in_tone_filled_onto_ledger_at_600_dpi", r(big, "ledger", "-sfill", 600, true), true},
        {"1x1_in_tone_filled_onto_a3_at_600_dpi", r("1x1", "a3", "-sfill", 600, true), true},
        {"strip_along_the_bottom_edge_at_600_dpi", r("20000x1", "a4", "-n25", 600, false, "bottom", "landscape"), true},
    };
}

std::string describe(const job_case& c) {
    std::string s = c.name + ": dotjob " + image_file(c.r) + " out.prn";
    for (const std::string& w : switches(c)) s += " " + w;
    return s;
}

// --------------------------------------------------------------- tests

TEST(GeometryDesign, CoversEveryPairAndTheTriples) {
    const std::vector<row> rows = design();
    cover c;
    for (const row& r : rows) {
        EXPECT_TRUE(row_allowed(r));
        c.take(r);
    }
    EXPECT_EQ(c.open_count(), 0);
    // Small next to the product of the factors (over 5 million).
    EXPECT_LT(rows.size(), 600u);
    RecordProperty("cases", static_cast<int>(rows.size()));
}

TEST(GeometryDesign, EveryPaperOfThePrinter) {
    ASSERT_EQ(std::size(sheets), static_cast<std::size_t>(pcl_paper_count));
    for (int i = 0; i < pcl_paper_count; ++i) {
        const paper_size* p = find_paper(sheets[i].name);
        ASSERT_NE(p, nullptr) << sheets[i].name;
        EXPECT_EQ(p, &pcl_papers[i]) << sheets[i].name;
    }
}

class Geometry : public ::testing::TestWithParam<int> {};

TEST_P(Geometry, EveryCaseOfTheImage) {
    const int pic = GetParam();
    std::vector<job_case> cases;
    for (const job_case& c : named_cases())
        if (c.r[f_picture] == pic) cases.push_back(c);
    const std::vector<row> rows = design();
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i][f_picture] == pic) cases.push_back({"case " + std::to_string(i), rows[i], false});
    ASSERT_FALSE(cases.empty());

    testrun::scratch dir;
    for (bool tone : {false, true})
        testpcx::write_file(dir.path(std::string(pictures[pic].name) + (tone ? "-grey.pcx" : ".pcx")),
                            all_black(pictures[pic], tone));
    long low = -1, high = -1;
    for (const job_case& c : cases) {
        measured m;
        const std::string wrong = run_case(c, dir, m);
        EXPECT_EQ(wrong, "") << describe(c);
        if (m.rss_kib >= 0) {
            low = low < 0 ? m.rss_kib : std::min(low, m.rss_kib);
            high = std::max(high, m.rss_kib);
        }
        if (c.defaults_left_out) {
            RecordProperty(c.name + "_rss_kib", static_cast<int>(m.rss_kib));
            std::printf("%s: peak RSS %ld KiB\n", c.name.c_str(), m.rss_kib);
        }
    }
    RecordProperty("cases", static_cast<int>(cases.size()));
    RecordProperty("rss_kib_low", static_cast<int>(low));
    RecordProperty("rss_kib_high", static_cast<int>(high));
    std::printf("%s: %zu cases, peak RSS %ld..%ld KiB\n", pictures[pic].name, cases.size(), low, high);
    if (!*DOTVIEW_BIN) GTEST_SKIP() << "dotview is not built here: only dotjob's exit status was checked";
}

INSTANTIATE_TEST_SUITE_P(Table, Geometry, ::testing::Range(0, static_cast<int>(std::size(pictures))),
                         [](const ::testing::TestParamInfo<int>& i) { return std::string(pictures[i.param].name); });

}  // namespace
