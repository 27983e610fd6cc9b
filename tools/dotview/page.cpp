#include "page.h"

#include <algorithm>
#include <cstdio>

namespace dotview {

namespace {

constexpr paper papers[] = {
    {"letter", 215900, 279400},
    {"a4", 210000, 297000},
    {"legal", 215900, 355600},
};

std::string inches(long long dots, int dpi) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2f", static_cast<double>(dots) / dpi);
    return buf;
}

}  // namespace

std::optional<paper> find_paper(std::string_view name) {
    for (const paper& p : papers)
        if (p.name == name) return p;
    return std::nullopt;
}

long long paper_dots(long long um, int dpi) { return (um * dpi + 12700) / 25400; }

page::page(const paper& p, int dpi)
    : dpi_(dpi),
      width_(static_cast<int>(paper_dots(p.width_um, dpi))),
      height_(static_cast<int>(paper_dots(p.height_um, dpi))),
      stride_((static_cast<std::size_t>(width_) + 7) / 8),
      bits_(stride_ * static_cast<std::size_t>(height_), 0) {}

void page::draw_row(long long x, long long y, const std::vector<std::uint8_t>& row) {
    for (std::size_t i = 0; i < row.size(); ++i) {
        if (!row[i]) continue;
        for (int bit = 0; bit < 8; ++bit) {
            if (!((row[i] >> (7 - bit)) & 1)) continue;
            long long dx = x + static_cast<long long>(i) * 8 + bit;
            if (dx < 0 || dx >= width_ || y < 0 || y >= height_) {
                ++clipped_;
                continue;
            }
            bits_[static_cast<std::size_t>(y) * stride_ + static_cast<std::size_t>(dx / 8)] |=
                static_cast<std::uint8_t>(0x80 >> (dx % 8));
        }
    }
}

void extent::add(long long x, long long y, long long w, long long h) {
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
    if (modes.empty() || (modes.size() == 1 && modes[0] == 0)) return "";
    std::string s = modes.size() == 1 ? ", rows in mode " : ", rows in modes ";
    for (std::size_t i = 0; i < modes.size(); ++i) {
        if (i > 0) s += i + 1 == modes.size() ? " and " : ", ";
        s += std::to_string(modes[i]);
    }
    return s;
}

}  // namespace

std::string summary(const page& pg, const extent& box, std::string_view paper_name,
                    const std::vector<long long>& modes) {
    const int dpi = pg.dpi();
    const long long w = box.x1 - box.x0, h = box.y1 - box.y0;
    std::string s = std::to_string(dpi) + " dpi, origin " + std::to_string(box.x0) + "," + std::to_string(box.y0) +
                    " dots (" + inches(box.x0, dpi) + "," + inches(box.y0, dpi) + " in), " + std::to_string(w) + "x" +
                    std::to_string(h) + " dots (" + inches(w, dpi) + "x" + inches(h, dpi) + " in), ";

    std::string past;
    auto edge = [&](long long over, const char* name) {
        if (over <= 0) return;
        if (!past.empty()) past += " and ";
        past += inches(over, dpi) + " in past the " + name + " edge";
    };
    if (w > 0 && h > 0) {
        edge(-box.x0, "left");
        edge(box.x1 - pg.width(), "right");
        edge(-box.y0, "top");
        edge(box.y1 - pg.height(), "bottom");
    }
    if (past.empty()) return s + "fits " + std::string(paper_name) + modes_text(modes);
    return s + "runs " + past + " of " + std::string(paper_name) + ", " + std::to_string(pg.clipped()) +
           " dots clipped" + modes_text(modes);
}

}  // namespace dotview
