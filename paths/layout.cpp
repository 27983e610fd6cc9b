#include "paths/layout.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "paths/routines.h"
#include "paths/tone.h"
#include "pcl/sink.h"

namespace {

// A header's dots per inch are the image's own only where they could be:
// screen grabs often hold their pixel size there.
bool plausible_dpi(int dpi) { return dpi >= 36 && dpi <= 4800; }

// The printable area's distances from the reader's left, top, right and
// bottom edges, in points, for the PCL orientation `o`.
struct margins {
    double left, top, right, bottom;
};
margins turned(const page_layout& l, int o) {
    const paper_size& p = *l.paper;
    double llx = l.area_llx, lly = l.area_lly, urx = l.area_urx, ury = l.area_ury;
    if (llx == 0 && lly == 0 && urx == 0 && ury == 0) {
        llx = 18, lly = 14.4, urx = p.width_pt - 18, ury = p.height_pt - 14.4;
    }
    // On the sheet held upright: left, top, right, bottom.
    const double ml = llx, mt = p.height_pt - ury, mr = p.width_pt - urx, mb = lly;
    switch (o) {
    case 1: return {mb, ml, mt, mr};  // the page's top along the sheet's left edge
    case 2: return {mr, mb, ml, mt};
    case 3: return {mt, mr, mb, ml};
    default: return {ml, mt, mr, mb};
    }
}

long round_dots(double inches, int res) { return std::lround(inches * res); }

page_plan plan_turned(const print_settings& s, int o, int w, int h, double ppi_x, double ppi_y) {
    const page_layout& l = s.layout;
    const paper_size& p = *l.paper;
    const bool landscape = o == 1 || o == 3;
    const double page_w = (landscape ? p.height_pt : p.width_pt) / 72,
                 page_h = (landscape ? p.width_pt : p.height_pt) / 72;
    const margins m = turned(l, o);
    const double ax = m.left / 72, ay = m.top / 72;
    const double aw = std::max(0.0, page_w - (m.left + m.right) / 72),
                 ah = std::max(0.0, page_h - (m.top + m.bottom) / 72);

    const double nw = w / ppi_x, nh = h / ppi_y;
    const double fit = std::min(aw / nw, ah / nh), fill = std::max(aw / nw, ah / nh);
    double scale = 1;
    if (l.fit_percent > 0) scale = fit * l.fit_percent / 100;
    else if (l.natural_percent > 0) scale = l.natural_percent / 100.0;
    else if (l.scaling == print_scaling::fit) scale = fit;
    else if (l.scaling == print_scaling::fill) scale = fill;
    else if (l.scaling == print_scaling::automatic && (nw > aw || nh > ah)) scale = fit;
    const double bw = nw * scale, bh = nh * scale;

    const print_anchor a = l.position;
    const bool left = a == print_anchor::left || a == print_anchor::top_left || a == print_anchor::bottom_left;
    const bool right = a == print_anchor::right || a == print_anchor::top_right || a == print_anchor::bottom_right;
    const bool top = a == print_anchor::top || a == print_anchor::top_left || a == print_anchor::top_right;
    const bool bottom = a == print_anchor::bottom || a == print_anchor::bottom_left || a == print_anchor::bottom_right;
    const double bx = (left ? ax : right ? ax + aw - bw : ax + (aw - bw) / 2) + s.x_origin / 300.0;
    const double by = (top ? ay : bottom ? ay + ah - bh : ay + (ah - bh) / 2) + s.y_origin / 300.0;

    // Positions go to the printer in 1/300 inch: at 600 dpi a raster starts
    // on an even dot.
    const int res = s.resolution;
    const int unit = res > 300 ? res / 300 : 1;
    page_plan plan;
    plan.orientation = o;
    plan.box_w = std::max(1L, round_dots(bw, res));
    plan.box_h = std::max(1L, round_dots(bh, res));
    plan.box_x = std::lround(bx * res / unit) * long{unit};
    plan.box_y = std::lround(by * res / unit) * long{unit};
    // No dot outside the area: its edges rounded inwards.
    auto up = [unit](double v) { return static_cast<long>(std::ceil(v / unit - 1e-9)) * long{unit}; };
    const long area_x0 = up(ax * res), area_y0 = up(ay * res);
    const long area_x1 = static_cast<long>(std::floor((ax + aw) * res + 1e-9));
    const long area_y1 = static_cast<long>(std::floor((ay + ah) * res + 1e-9));
    plan.vis_x0 = std::max(plan.box_x, area_x0);
    plan.vis_y0 = std::max(plan.box_y, area_y0);
    plan.vis_x1 = std::min(plan.box_x + plan.box_w, area_x1);
    plan.vis_y1 = std::min(plan.box_y + plan.box_h, area_y1);
    // A box wholly outside the area prints no rows; its raster is placed at
    // the area's corner, where a far move cannot wrap the cursor's 16 bits.
    if (plan.empty()) plan.vis_x0 = plan.vis_x1 = area_x0, plan.vis_y0 = plan.vis_y1 = area_y0;
    plan.cursor_x = static_cast<int>(plan.vis_x0 * 300 / res) - pcl_logical_inset(p, landscape);
    plan.cursor_y = static_cast<int>(plan.vis_y0 * 300 / res);
    return plan;
}

// What of the image a plan prints, to choose the orientation by: the printed
// area, or for fill (which always covers the area) the share of the image
// that shows.
double shown(const page_plan& p, bool fill) {
    const auto printed = static_cast<double>((p.vis_x1 - p.vis_x0) * (p.vis_y1 - p.vis_y0));
    return fill ? printed / static_cast<double>(p.box_w * p.box_h) : printed;
}

// floor(a / b) for b > 0.
long floor_div(long a, long b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

}  // namespace

void natural_resolution(const page_layout& l, const pcx_header& h, double& ppi_x, double& ppi_y) {
    ppi_x = ppi_y = natural_ppi;
    if (l.ppi > 0) {
        ppi_x = ppi_y = l.ppi;
        return;
    }
    const bool own_size = h.hdpi == pcx_width(h) && h.vdpi == pcx_height(h);
    if (plausible_dpi(h.hdpi) && plausible_dpi(h.vdpi) && !own_size) ppi_x = h.hdpi, ppi_y = h.vdpi;
}

page_plan plan_page(const print_settings& s, int w, int h, double ppi_x, double ppi_y) {
    switch (s.layout.turn) {
    case print_turn::portrait: return plan_turned(s, 0, w, h, ppi_x, ppi_y);
    case print_turn::landscape: return plan_turned(s, 1, w, h, ppi_x, ppi_y);
    case print_turn::reverse_portrait: return plan_turned(s, 2, w, h, ppi_x, ppi_y);
    case print_turn::reverse_landscape: return plan_turned(s, 3, w, h, ppi_x, ppi_y);
    case print_turn::automatic: break;
    }
    const page_plan upright = plan_turned(s, 0, w, h, ppi_x, ppi_y);
    const page_plan turned_plan = plan_turned(s, 1, w, h, ppi_x, ppi_y);
    const bool fill =
        s.layout.scaling == print_scaling::fill && s.layout.fit_percent == 0 && s.layout.natural_percent == 0;
    return shown(turned_plan, fill) > shown(upright, fill) ? turned_plan : upright;
}

// ---- the stage

layout_stage::layout_stage(const page_plan& plan, int w, int h, int, row_sink& out)
    : plan_(plan), w_(w), h_(h), out_(out), next_y_(plan.vis_y0) {
    const long vis_w = plan.vis_x1 - plan.vis_x0;
    bytes_ = static_cast<int>((vis_w + 7) / 8);
    sink_begin(out_, bytes_, static_cast<int>(vis_w));
    row_.assign(static_cast<std::size_t>(bytes_), 0);
}

// The image pixels each printer dot from..to−1 takes, on an axis where the
// box starts at box_at and is box_len dots long over src_len pixels.
std::vector<layout_stage::tap> layout_stage::taps(long box_at, long box_len, long from, long to, int src_len) {
    std::vector<tap> t;
    const long n = src_len;
    for (long d = from; d < to; ++d) {
        const long at = d - box_at;
        tap k{};
        if (box_len >= n) {
            // Bilinear, between the two pixels whose centres the dot's
            // centre lies between: (2 at + 1) n / (2 box_len) − 1/2.
            const long num = (2 * at + 1) * n - box_len, den = 2 * box_len;
            const long s0 = floor_div(num, den);
            const long frac = num - s0 * den;
            const auto w_last = static_cast<std::int32_t>((frac * whole + den / 2) / den);
            if (s0 < 0) k = {0, 1, whole, 0, 0};
            else if (s0 >= n - 1) k = {static_cast<int>(n - 1), 1, whole, 0, 0};
            else if (w_last == 0) k = {static_cast<int>(s0), 1, whole, 0, 0};
            else if (w_last == whole) k = {static_cast<int>(s0 + 1), 1, whole, 0, 0};
            else k = {static_cast<int>(s0), 2, whole - w_last, w_last, 0};
        } else {
            // The average of the pixels the dot covers, [at, at + 1) · n /
            // box_len, each by the part of it covered.
            const long a = at * n, b = a + n;  // in 1/box_len of a pixel
            const long first = a / box_len, last = (b - 1) / box_len;
            k.first = static_cast<int>(first);
            k.count = static_cast<int>(last - first + 1);
            if (k.count == 1) {
                k.w_first = whole;
            } else {
                k.w_mid = static_cast<std::int32_t>(box_len * whole / n);
                k.w_last = static_cast<std::int32_t>((b - last * box_len) * whole / n);
                k.w_first = whole - k.w_last - (k.count - 2) * k.w_mid;
            }
        }
        t.push_back(k);
    }
    return t;
}

// ---- rows of dots

void layout_stage::begin_dots(int n, int room) {
    src_.assign(static_cast<std::size_t>(std::max(n, room)) + sink_slack, 0);
    const long vis_w = plan_.vis_x1 - plan_.vis_x0;
    std::vector<std::int32_t> sx(static_cast<std::size_t>(vis_w));
    for (long i = 0; i < vis_w; ++i) {
        const long at = plan_.vis_x0 + i - plan_.box_x;
        sx[static_cast<std::size_t>(i)] =
            static_cast<std::int32_t>(std::min<long>((2 * at + 1) * w_ / (2 * plan_.box_w), w_ - 1));
    }
    // Each printer byte's eight dots come from the three image bytes from
    // its first dot's on, where the image is at least half its printed
    // size: one lookup a byte of them gives its share of the printer byte.
    // The tables are shared by the printer bytes that take their dots from
    // the same places, which a steady scale repeats.
    gathers_.clear();
    tables_.clear();
    wide_ = false;
    for (std::size_t i = 0; i < sx.size() && !wide_; i += 8) {
        const auto first = static_cast<std::uint32_t>(sx[i] >> 3);
        std::uint64_t key = 0;
        for (std::size_t k = 0; k < 8; ++k) {
            const long d = i + k < sx.size() ? sx[i + k] - long{first} * 8 : 31;  // 31: past the row, no dot
            if (d > 23 && i + k < sx.size()) wide_ = true;
            key |= static_cast<std::uint64_t>(d) << (5 * k);
        }
        std::uint32_t table = 0;
        while (table < keys_.size() && keys_[table] != key) ++table;
        if (table == keys_.size()) {
            if (keys_.size() == max_tables) {
                wide_ = true;
                break;
            }
            keys_.push_back(key);
            tables_.resize(tables_.size() + 3 * 256);
            std::uint8_t* t = &tables_[tables_.size() - 3 * 256];
            for (int k = 0; k < 8; ++k) {
                const auto d = static_cast<unsigned>((key >> (5 * k)) & 31);
                if (d > 23) continue;
                for (unsigned v = 0; v < 256; ++v)
                    if ((v >> (7 - d % 8)) & 1) t[(d / 8) * 256 + v] |= static_cast<std::uint8_t>(0x80u >> k);
            }
        }
        gathers_.push_back({first, table * 3 * 256});
    }
    keys_.clear();
    if (wide_) sx_ = std::move(sx);
}

void layout_stage::build_dots() {
    const std::uint8_t* src = src_.data();
    std::uint8_t* to = row_.data();
    if (wide_) {
        // Far smaller than the image: the nearest pixel of every dot.
        const std::size_t n = sx_.size();
        for (std::size_t i = 0; i < n; i += 8) {
            unsigned byte = 0;
            for (std::size_t k = 0; k < 8 && i + k < n; ++k) {
                const auto x = static_cast<unsigned>(sx_[i + k]);
                byte |= ((src[x >> 3] >> (7 - (x & 7))) & 1u) << (7 - k);
            }
            to[i / 8] = static_cast<std::uint8_t>(byte);
        }
        return;
    }
    const std::uint8_t* tables = tables_.data();
    const gather* g = gathers_.data();
    const std::size_t n = gathers_.size();
    std::size_t i = 0;
    while (i < n) {
        // Eight printer bytes at once where the image bytes they take are
        // all zero: white paper, most of a page.
        if (i + 8 <= n && g[i + 7].first + 3 - g[i].first <= 16) {
            // Sixteen bytes read, the rest of the row or its slack past the
            // ones they take: any of them not zero only means no shortcut.
            std::uint64_t a, b;
            std::memcpy(&a, src + g[i].first, 8);
            std::memcpy(&b, src + g[i].first + 8, 8);
            if (!(a | b)) {
                std::memset(to + i, 0, 8);
                i += 8;
                continue;
            }
        }
        const std::uint8_t* p = src + g[i].first;
        const std::uint8_t* t = tables + g[i].table;
        to[i] = static_cast<std::uint8_t>(t[p[0]] | t[256 + p[1]] | t[512 + p[2]]);
        ++i;
    }
}

void layout_stage::put_dots() {
    const long r = src_row_++;
    bool built = false;
    while (next_y_ < plan_.vis_y1) {
        const long at = next_y_ - plan_.box_y;
        const long sy = std::min<long>((2 * at + 1) * h_ / (2 * plan_.box_h), h_ - 1);
        if (sy != r) return;
        if (!built) build_dots();
        built = true;
        std::uint8_t* to = sink_row(out_);
        std::memcpy(to, row_.data(), row_.size());
        sink_put(out_, to);
        ++next_y_;
    }
}

// ---- rows of greys

namespace {

// Dot where the grey is below the limit of the matrix value at its place:
// limit[b] counts the greys whose level is above b.
struct grey_limits {
    int of[64];
};
constexpr grey_limits make_grey_limits() {
    grey_limits t{};
    for (int b = 0; b < 64; ++b)
        while (t.of[b] < 256 && tone_level(t.of[b]) > b) ++t.of[b];
    return t;
}
constexpr grey_limits grey_limit = make_grey_limits();

}  // namespace

void layout_stage::begin_greys(bool negative) {
    negative_ = negative;
    src_.assign(static_cast<std::size_t>(w_) + pcx_line_slack, 0);
    across_ = taps(plan_.box_x, plan_.box_w, plan_.vis_x0, plan_.vis_x1, w_);
    down_ = taps(plan_.box_y, plan_.box_h, plan_.vis_y0, plan_.vis_y1, h_);
    for (auto& s : scaled_) s.assign(across_.size(), 0);
    sum_.assign(across_.size(), 0);
    // Up to four pixels a dot (an image no more than four times its printed
    // size across) in arrays of their own, every dot weighing four, for a
    // loop with nothing else in it.
    few_ = 0;
    for (const tap& t : across_) few_ = std::max(few_, t.count);
    few_taps_ = few_ <= few;
    few_ = std::max(few_, 2);
    if (few_taps_) {
        first_.resize(across_.size());
        weights_.assign(few * across_.size(), 0);
        for (std::size_t i = 0; i < across_.size(); ++i) {
            const tap& t = across_[i];
            first_[i] = t.first;
            for (int k = 0; k < t.count; ++k) {
                const std::int32_t w = k == 0 ? t.w_first : k == t.count - 1 ? t.w_last : t.w_mid;
                weights_[few * i + static_cast<std::size_t>(k)] = static_cast<std::uint16_t>(w);
            }
        }
    }
}

// Every dot taking K pixels or fewer: pixels a dot does not take weigh 0,
// and lie in the row or its slack.
template <int K>
void layout_stage::scale_few(std::vector<std::uint16_t>& row) const {
    const std::uint8_t* g = src_.data();
    const std::int32_t* first = first_.data();
    const std::uint16_t* w = weights_.data();
    std::uint16_t* out = row.data();
    for (std::size_t i = 0; i < first_.size(); ++i, w += few) {
        const std::uint8_t* p = g + first[i];
        std::uint32_t v = 0;
        for (int k = 0; k < K; ++k) v += p[k] * std::uint32_t{w[k]};
        out[i] = static_cast<std::uint16_t>((v + 8) >> 4);
    }
}

// The row in src_ scaled across into `row`, in greys × 256.
void layout_stage::scale_across(std::vector<std::uint16_t>& row) const {
    const std::uint8_t* g = src_.data();
    const std::size_t n = across_.size();
    const tap* t = across_.data();
    std::uint16_t* out = row.data();
    if (few_taps_) {
        switch (few_) {
        case 2: return scale_few<2>(row);
        case 3: return scale_few<3>(row);
        default: return scale_few<4>(row);
        }
    }
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t* p = g + t[i].first;
        std::uint32_t v = p[0] * std::uint32_t(t[i].w_first);
        if (t[i].count > 1) {
            for (int k = 1; k < t[i].count - 1; ++k) v += p[k] * std::uint32_t(t[i].w_mid);
            v += p[t[i].count - 1] * std::uint32_t(t[i].w_last);
        }
        out[i] = static_cast<std::uint16_t>((v + 8) >> 4);
    }
}

void layout_stage::put_greys() {
    const long r = src_row_++;
    if (next_y_ >= plan_.vis_y1) return;
    if (r < down_[static_cast<std::size_t>(next_y_ - plan_.vis_y0)].first) return;
    std::vector<std::uint16_t>& row = scaled_[r & 1];
    scale_across(row);

    const bool enlarged = plan_.box_h >= h_;
    while (next_y_ < plan_.vis_y1) {
        const tap& t = down_[static_cast<std::size_t>(next_y_ - plan_.vis_y0)];
        const long last = t.first + t.count - 1;
        if (enlarged) {
            // Bilinear: both rows are the last two taken.
            if (last > r) return;
            const std::uint16_t* a = scaled_[t.first & 1].data();
            const std::uint16_t* b = scaled_[last & 1].data();
            const auto wa = static_cast<std::uint32_t>(t.w_first), wb = static_cast<std::uint32_t>(t.w_last);
            std::uint32_t* sum = sum_.data();
            for (std::size_t i = 0; i < sum_.size(); ++i) sum[i] = a[i] * wa + b[i] * wb;
        } else {
            // The average: this row adds its share, and the printer row goes
            // once its last image row is in.
            if (r < t.first) return;
            const auto weight = static_cast<std::uint32_t>(r == t.first ? t.w_first : r == last ? t.w_last : t.w_mid);
            std::uint32_t* sum = sum_.data();
            const std::uint16_t* a = row.data();
            if (r == t.first)
                for (std::size_t i = 0; i < sum_.size(); ++i) sum[i] = a[i] * weight;
            else
                for (std::size_t i = 0; i < sum_.size(); ++i) sum[i] += a[i] * weight;
            if (r < last) return;
        }
        send_greys(next_y_);
        ++next_y_;
    }
}

// The row of sums (greys × 256 × whole) dithered at the printer's dots.
void layout_stage::send_greys(long y) {
    std::uint8_t* to = sink_row(out_);
    const std::uint8_t* cell = bayer8[(y - plan_.box_y) & 7];
    // The eight limits of this pattern row, as sums, from the visible part's
    // first dot on.
    std::uint32_t limit[8];
    const long phase = plan_.vis_x0 - plan_.box_x;
    constexpr std::uint32_t unit = 256u * whole, half = unit / 2;
    for (int k = 0; k < 8; ++k) limit[k] = static_cast<std::uint32_t>(grey_limit.of[cell[(phase + k) & 7]]) * unit;
    const std::uint32_t* sum = sum_.data();
    const std::size_t n = sum_.size();
    const unsigned flip = negative_ ? 0xFFu : 0u;
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        unsigned byte = 0;
        for (int k = 0; k < 8; ++k)
            byte |= static_cast<unsigned>(sum[i + static_cast<std::size_t>(k)] + half < limit[k]) << (7 - k);
        to[i / 8] = static_cast<std::uint8_t>(byte ^ flip);
    }
    if (i < n) {
        unsigned byte = 0;
        for (int k = 0; i + static_cast<std::size_t>(k) < n; ++k)
            byte |= static_cast<unsigned>(sum[i + static_cast<std::size_t>(k)] + half < limit[k]) << (7 - k);
        to[i / 8] = static_cast<std::uint8_t>(byte ^ flip);
    }
    sink_put(out_, to);
}

// ---- the row stage of every routine

void stage_begin(print_job& j, int n, int dots, int room) {
    if (j.layout) j.layout->begin_dots(n, room > 0 ? room : n + sink_slack);
    else sink_begin(j.out, n, dots, room);
}

std::uint8_t* stage_row(print_job& j) { return j.layout ? j.layout->dots_row() : sink_row(j.out); }

void stage_put(print_job& j, std::uint8_t* row) {
    if (j.layout) j.layout->put_dots();
    else sink_put(j.out, row);
}
