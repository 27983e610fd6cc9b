// The sheet of paper a job is drawn on, and the one-line report about it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dotview {

struct paper {
    std::string_view name;
    long long width_um, height_um;
};

std::optional<paper> find_paper(std::string_view name);

// Paper size in dots at a resolution, rounded to the nearest dot (half up).
long long paper_dots(long long um, int dpi);

// One bit a dot, 1 = black, rows top first, most significant bit leftmost.
class page {
  public:
    page(const paper& p, int dpi);

    int dpi() const { return dpi_; }
    int width() const { return width_; }
    int height() const { return height_; }
    const std::uint8_t* row(int y) const { return &bits_[static_cast<std::size_t>(y) * stride_]; }
    bool black(int x, int y) const { return (row(y)[x / 8] >> (7 - x % 8)) & 1; }
    long long clipped() const { return clipped_; }

    // Draws a raster row whose leftmost dot lands at (x, y); black dots
    // that miss the paper are counted, not drawn.
    void draw_row(long long x, long long y, const std::vector<std::uint8_t>& row);

  private:
    int dpi_, width_, height_;
    std::size_t stride_;
    std::vector<std::uint8_t> bits_;
    long long clipped_ = 0;
};

// Bounding box of everything rastered on the page, in dots.
struct extent {
    bool any = false;
    long long x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    void add(long long x, long long y, long long w, long long h);
};

// Ends by naming the compression modes rows came in (ascending), when any
// was not mode 0.
std::string summary(const page& pg, const extent& box, std::string_view paper_name,
                    const std::vector<long long>& modes = {});

}  // namespace dotview
