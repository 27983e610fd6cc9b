/*
 * Holds the table of papers, places raster rows on a page and words the reports about it. A page
 * takes its size in dots from paper, orientation and resolution; place_row() then widens the ink
 * box, counts the black dots that miss the sheet and, if the page keeps dots, sets their bits.
 * summary() compares the raster box with the sheet, while info_line() prints the ink box. Both
 * read totals that grow with each row, so they belong after the last one.
 */
#include "page.h"

#include <algorithm>
#include <bit>
#include <cstdio>

namespace dotview {

namespace {

// Sizes in micrometres, held upright; the codes are PCL's page-size values.
constexpr paper papers[] = {
    {"letter", 2, 215900, 279400, false},    {"legal", 3, 215900, 355600, false},
    {"executive", 1, 184150, 266700, false}, {"ledger", 6, 279400, 431800, false},
    {"a3", 27, 297000, 420000, true},        {"a4", 26, 210000, 297000, true},
    {"a5", 25, 148000, 210000, true},        {"monarch", 80, 98425, 190500, false},
    {"com10", 81, 104775, 241300, false},    {"dl", 90, 110000, 220000, true},
    {"c5", 91, 162000, 229000, true},        {"b5", 100, 176000, 250000, true},
};

// The format must take exactly one double; longer output is cut to the buffer.
std::string fixed(double v, const char* format) {
    char buf[48];
    std::snprintf(buf, sizeof buf, format, v);
    return buf;
}

std::string inches(long long dots, int dpi) { return fixed(static_cast<double>(dots) / dpi, "%.2f"); }
std::string inches4(long long dots, int dpi) { return fixed(static_cast<double>(dots) / dpi, "%.4f"); }

// Black dots of row among dots [from, to).
long long count_dots(const std::vector<std::uint8_t>& row, std::size_t from, std::size_t to) {
    // Goes dot by dot up to a byte boundary, then by whole bytes, then dot by dot again. From 3 to
    // 20 that is dots 3-7, byte 1 at once, and dots 16-19.
    long long n = 0;
    while (from < to && from % 8 != 0) {
        n += (row[from / 8] >> (7 - from % 8)) & 1;
        ++from;
    }
    for (; from + 8 <= to; from += 8) n += std::popcount(row[from / 8]);
    for (; from < to; ++from) n += (row[from / 8] >> (7 - from % 8)) & 1;
    return n;
}

// The leftmost dot is the top bit: dot 10 is in byte 1, shifted down by 5. The index must lie
// within the row.
bool dot_at(const std::vector<std::uint8_t>& row, std::size_t i) { return (row[i / 8] >> (7 - i % 8)) & 1; }

}  // namespace

// The match is exact, so "A4" does not find "a4".
std::optional<paper> find_paper(std::string_view name) {
    for (const paper& p : papers)
        if (p.name == name) return p;
    return std::nullopt;
}

std::optional<paper> paper_of_code(long long code) {
    for (const paper& p : papers)
        if (p.code == code) return p;
    return std::nullopt;
}

std::string paper_names() {
    std::string s;
    for (const paper& p : papers) s += (s.empty() ? "" : ", ") + std::string(p.name);
    return s;
}

// An inch is 25400 micrometres, and adding half of that rounds. Monarch at 100 dpi is 387.5 dots
// across and gives 388.
long long paper_dots(long long um, int dpi) { return (um * dpi + 12700) / 25400; }

const char* orientation_name(int orientation) {
    switch (orientation) {
    case 1: return "landscape";
    case 2: return "reverse-portrait";
    case 3: return "reverse-landscape";
    default: return "portrait";
    }
}

// Both sides are rounded upright and then swapped for landscape, so the two orientations have
// exactly transposed sizes.
page::page(const paper& p, int orientation, int dpi, bool keep_dots) : paper_(p), orientation_(orientation), dpi_(dpi) {
    const auto across = static_cast<int>(paper_dots(p.width_um, dpi));
    const auto down = static_cast<int>(paper_dots(p.height_um, dpi));
    width_ = wide(orientation) ? down : across;
    height_ = wide(orientation) ? across : down;
    // Rows are padded to whole bytes: 2550 dots take 319.
    stride_ = (static_cast<std::size_t>(width_) + 7) / 8;
    // Left empty otherwise, in which case row() and black() must not be called.
    if (keep_dots) bits_.assign(stride_ * static_cast<std::size_t>(height_), 0);
}

// Trims blank dots off both ends, adds the rest to the ink box, then works out which part lands on
// the sheet and sets only those bits. One part of along must be 0 and the other 1 or -1, as the
// range arithmetic counts one position per dot.
void page::place_row(long long x, long long y, step along, const std::vector<std::uint8_t>& row, std::size_t dots) {
    // A row shorter than asked for is treated as ending there, which keeps later reads inside it.
    dots = std::min(dots, row.size() * 8);
    std::size_t first = 0;
    while (first + 8 <= dots && row[first / 8] == 0) first += 8;
    while (first < dots && !dot_at(row, first)) ++first;
    // A blank row changes neither the ink box nor the clipped count.
    if (first == dots) return;
    // One past the last black dot. A blank byte is dropped whole when last is on a boundary: 24
    // goes to 16 if byte 2 is zero. The black dot at first stops the loop.
    std::size_t last = dots;
    while (!dot_at(row, last - 1)) last -= (last % 8 == 0 && row[last / 8 - 1] == 0) ? 8 : 1;

    const auto dx = static_cast<long long>(along.dx), dy = static_cast<long long>(along.dy);
    auto at_x = [&](std::size_t i) { return x + dx * static_cast<long long>(i); };
    auto at_y = [&](std::size_t i) { return y + dy * static_cast<long long>(i); };
    const long long ax = at_x(first), ay = at_y(first), bx = at_x(last - 1), by = at_y(last - 1);
    // Done before clipping, so the ink box can reach past the sheet or below 0. Minimum and
    // absolute value cover rows that run backward.
    ink_.add(std::min(ax, bx), std::min(ay, by), std::abs(bx - ax) + 1, std::abs(by - ay) + 1);

    // The dots i in [lo, hi) land on the sheet: the row keeps one
    // coordinate and runs forward or back along the other.
    const bool across = dx != 0;
    const long long start = across ? x : y, size = across ? width_ : height_;
    const long long fixed_at = across ? y : x, fixed_size = across ? height_ : width_;
    const long long dir = across ? dx : dy;
    // Solves 0 <= start + dir * i < size for i. Forward from -3 on 100 dots gives 3 to 103;
    // backward from 102 gives the same range, as dot 3 lands on 99.
    long long lo = dir > 0 ? -start : start - size + 1;
    long long hi = dir > 0 ? size - start : start + 1;
    // The whole row lies beside the sheet, so nothing is placed and every black dot counts as
    // clipped.
    if (fixed_at < 0 || fixed_at >= fixed_size) lo = hi = 0;
    const auto from =
        static_cast<std::size_t>(std::clamp(lo, static_cast<long long>(first), static_cast<long long>(last)));
    // Clamped from below by from, so the range is empty, never reversed, when nothing lands.
    const auto to =
        static_cast<std::size_t>(std::clamp(hi, static_cast<long long>(from), static_cast<long long>(last)));
    // Black dots in the row less those on the sheet. This comes before the next test so that pages
    // without stored dots are counted too.
    clipped_ += count_dots(row, first, last) - count_dots(row, from, to);
    if (bits_.empty()) return;
    for (std::size_t i = from; i < to; ++i) {
        if (i % 8 == 0 && i + 8 <= to && row[i / 8] == 0) {
            // The loop's own increment makes it 8.
            i += 7;
            continue;
        }
        if (!dot_at(row, i)) continue;
        const long long px = at_x(i), py = at_y(i);
        // Dots are only ever added: where rows overlap, a blank dot does not erase a black one.
        bits_[static_cast<std::size_t>(py) * stride_ + static_cast<std::size_t>(px / 8)] |=
            static_cast<std::uint8_t>(0x80 >> (px % 8));
    }
}

void extent::add(long long x, long long y, long long w, long long h) {
    // The first box replaces the initial zeros; merging with them would stretch the result to the
    // origin.
    if (!any) {
        *this = {true, x, y, x + w, y + h};
        return;
    }
    x0 = std::min(x0, x);
    y0 = std::min(y0, y);
    x1 = std::max(x1, x + w);
    y1 = std::max(y1, y + h);
}

namespace {

// ", rows in mode 2", ", rows in modes 0, 2 and 3"; nothing for mode 0 alone.
std::string modes_text(const std::vector<long long>& modes) {
    // The list is printed in the order given, so it has to arrive sorted.
    if (modes.empty() || (modes.size() == 1 && modes[0] == 0)) return "";
    std::string s = modes.size() == 1 ? ", rows in mode " : ", rows in modes ";
    for (std::size_t i = 0; i < modes.size(); ++i) {
        if (i > 0) s += i + 1 == modes.size() ? " and " : ", ";
        s += std::to_string(modes[i]);
    }
    return s;
}

const char* duplex_name(int duplex) {
    switch (duplex) {
    case 1: return "long-edge";
    case 2: return "short-edge";
    default: return "none";
    }
}

// Copies and duplex, named only when they differ from one simplex copy.
std::string copies_text(const page_report& r) {
    std::string s;
    if (r.copies != 1) s += ", " + std::to_string(r.copies) + " copies";
    if (r.duplex != 0) s += std::string(", duplex ") + (r.duplex == 1 ? "long edge" : "short edge");
    return s;
}

}  // namespace

std::string summary(const page_report& r) {
    const page& pg = r.drawn;
    const extent& box = r.box;
    const int dpi = pg.dpi();
    const long long w = box.x1 - box.x0, h = box.y1 - box.y0;
    std::string s = std::to_string(dpi) + " dpi, origin " + std::to_string(box.x0) + "," + std::to_string(box.y0) +
                    " dots (" + inches(box.x0, dpi) + "," + inches(box.y0, dpi) + " in), " + std::to_string(w) + "x" +
                    std::to_string(h) + " dots (" + inches(w, dpi) + "x" + inches(h, dpi) + " in), ";
    std::string paper_name(pg.sheet().name);
    if (pg.orientation() != 0) paper_name += std::string(" ") + orientation_name(pg.orientation());

    std::string past;
    // Adds a phrase only for a positive overshoot. A box starting at dot -30 at 300 dpi reads
    // "0.10 in past the left edge".
    auto edge = [&](long long over, const char* name) {
        if (over <= 0) return;
        if (!past.empty()) past += " and ";
        past += inches(over, dpi) + " in past the " + name + " edge";
    };
    // An empty box has no edges to compare, so a page without raster is reported as fitting.
    if (w > 0 && h > 0) {
        edge(-box.x0, "left");
        edge(box.x1 - pg.width(), "right");
        edge(-box.y0, "top");
        edge(box.y1 - pg.height(), "bottom");
    }
    const std::string tail = modes_text(r.modes) + copies_text(r);
    if (past.empty()) return s + "fits " + paper_name + tail;
    // The overshoot comes from the raster box but the count from black dots alone, so a raster
    // with blank margins can run past an edge with 0 dots clipped.
    return s + "runs " + past + " of " + paper_name + ", " + std::to_string(pg.clipped()) + " dots clipped" + tail;
}

std::string info_line(const page_report& r) {
    const page& pg = r.drawn;
    const int dpi = pg.dpi();
    const extent& ink = pg.ink();
    std::string s = "page=" + std::to_string(r.number) + " paper=" + std::string(pg.sheet().name) +
                    " orientation=" + orientation_name(pg.orientation()) + " dpi=" + std::to_string(dpi) +
                    " size=" + std::to_string(pg.width()) + "x" + std::to_string(pg.height()) +
                    " size_in=" + inches4(pg.width(), dpi) + "x" + inches4(pg.height(), dpi);
    // Without ink the coordinates would be plain zeros, so the word none is printed in their
    // place. Both keys appear either way, which keeps the fields of the line the same.
    if (ink.any) {
        s += " ink=" + std::to_string(ink.x0) + "," + std::to_string(ink.y0) + "," + std::to_string(ink.x1) + "," +
             std::to_string(ink.y1) + " ink_in=" + inches4(ink.x0, dpi) + "," + inches4(ink.y0, dpi) + "," +
             inches4(ink.x1, dpi) + "," + inches4(ink.y1, dpi);
    } else {
        s += " ink=none ink_in=none";
    }
    return s + " off_sheet=" + std::to_string(pg.clipped()) + " copies=" + std::to_string(r.copies) +
           " duplex=" + duplex_name(r.duplex);
}

}  // namespace dotview
