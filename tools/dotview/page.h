// The sheet of paper a page is drawn on, seen as the reader holds it, and
// the one-line reports about it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dotview {

struct paper {
    std::string_view name;
    int code;                       // the PCL page-size value (ESC&l#A)
    long long width_um, height_um;  // held upright, short edge across
    bool iso;                       // ISO papers sit their logical page nearer the edge
};

std::optional<paper> find_paper(std::string_view name);
std::optional<paper> paper_of_code(long long code);
// "letter, legal, ...", the names --page takes.
std::string paper_names();

// Paper size in dots at a resolution, rounded to the nearest dot (half up).
long long paper_dots(long long um, int dpi);

// ESC&l#O: 0 portrait, 1 landscape, 2 reverse portrait, 3 reverse landscape.
constexpr bool wide(int orientation) { return orientation % 2 == 1; }
const char* orientation_name(int orientation);

// One step between neighbouring dots in the reader's frame (x right, y down).
struct step {
    int dx, dy;
};

// Bounding box in dots, x1 and y1 one past the last dot.
struct extent {
    bool any = false;
    long long x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    void add(long long x, long long y, long long w, long long h);
};

// A page as the reader holds it (a landscape page is wide). It keeps the
// box of its black dots and counts those that miss the sheet; the dots
// themselves (one bit each, 1 = black, rows top first, most significant
// bit leftmost) only when asked to, since --info needs none.
class page {
  public:
    page(const paper& p, int orientation, int dpi, bool keep_dots);

    const paper& sheet() const { return paper_; }
    int orientation() const { return orientation_; }
    int dpi() const { return dpi_; }
    int width() const { return width_; }
    int height() const { return height_; }
    bool has_dots() const { return !bits_.empty(); }
    const std::uint8_t* row(int y) const { return &bits_[static_cast<std::size_t>(y) * stride_]; }
    bool black(int x, int y) const { return (row(y)[x / 8] >> (7 - x % 8)) & 1; }
    const extent& ink() const { return ink_; }
    long long clipped() const { return clipped_; }

    // Places the first `dots` dots of a raster row (most significant bit
    // first): dot i lands at (x, y) + i * along.
    void place_row(long long x, long long y, step along, const std::vector<std::uint8_t>& row, std::size_t dots);

  private:
    paper paper_;
    int orientation_, dpi_, width_, height_;
    std::size_t stride_;
    std::vector<std::uint8_t> bits_;
    extent ink_;
    long long clipped_ = 0;
};

// What one page of the job came to.
struct page_report {
    int number = 1;
    page drawn;
    extent box;                    // everything rastered, blank dots too
    std::vector<long long> modes;  // the compression modes rows came in, ascending
    long long copies = 1;
    int duplex = 0;  // ESC&l#S: 0 simplex, 1 long edge, 2 short edge
};

// The summary line: raster box, fit and the modes rows came in.
std::string summary(const page_report& r);

// The --info line: paper, orientation and the box of the black dots.
std::string info_line(const page_report& r);

}  // namespace dotview
