// Page layout inside paths/: where an image goes on its sheet, and the row
// stage that scales its rows to get there.
//
// All positions are in dots of the raster resolution, in the page as the
// reader holds it (after turning), from its top-left corner. The image is a
// box, scaled as the settings say and anchored in the printable area; what
// of the box lies outside the area is cut off.
//
// The stage takes the routine's rows in order and sends the printer rows of
// the visible part, each printer dot taking its value from the image at its
// place:
//
//   dots    rows of one bit a pixel (the classic paths): the nearest pixel,
//           so art stays crisp and a whole enlargement repeats pixels exactly
//   greys   rows of one grey byte a pixel (tone printing): bilinear where
//           the image is enlarged, the average of the pixels a dot covers
//           where it is reduced (each direction on its own), then the
//           ordered dither of paths/tone.h at the printer's dots, anchored
//           at the box's top-left dot
//
// It holds the routine's row, the row it sends, and for greys two rows of
// the image scaled across (or one sum of them): a few rows whatever the
// image and the scale.
#pragma once

#include <cstdint>
#include <vector>

#include "paths/kernels.h"
#include "paths/print.h"
#include "pcx/pcx.h"

struct page_plan {
    int orientation = 0;  // PCL code: 0 portrait, 1 landscape, 2 reverse portrait, 3 reverse landscape
    long box_x = 0, box_y = 0, box_w = 1, box_h = 1;      // the whole box
    long vis_x0 = 0, vis_y0 = 0, vis_x1 = 0, vis_y1 = 0;  // its part inside the printable area
    int units = 300;                                      // the cursor's units an inch (ESC&u#D)
    int cursor_x = 0, cursor_y = 0;                       // that part's top-left, in units, from the logical page
    bool empty() const { return vis_x1 <= vis_x0 || vis_y1 <= vis_y0; }
};

// The image's natural pixels per inch across and down: the setting, or the
// header's when plausible, or natural_ppi.
void natural_resolution(const page_layout& l, const pcx_header& h, double& ppi_x, double& ppi_y);

// Where an image of w × h pixels goes, settings.layout.paper set.
page_plan plan_page(const print_settings& s, int w, int h, double ppi_x, double ppi_y);

struct row_sink;

class layout_stage {
  public:
    // For an image of w × h pixels; rows go to `out`.
    layout_stage(const page_plan& plan, int w, int h, int resolution, row_sink& out);

    // Rows of dots: n bytes, of which the first w bits are the pixels;
    // `room` is what the routine may write from a row's start.
    void begin_dots(int n, int room);
    std::uint8_t* dots_row() { return src_.data(); }
    void put_dots();

    // Rows of greys, w bytes (0 black … 255 white); `negative` prints the
    // dots the positive leaves; `k` the kernels that dither them.
    void begin_greys(bool negative, kernel_set k);
    std::uint8_t* grey_row() { return src_.data(); }
    void put_greys();

  private:
    struct tap {
        int first;  // the first image pixel (or row) it takes
        int count;  // how many, 1 or more
        // Weights of the first and the last (of count > 1), and of each
        // between them; they sum to `whole`.
        std::int32_t w_first, w_last, w_mid;
    };
    static constexpr std::int32_t whole = 1 << 12;
    static constexpr std::uint32_t unit = 128u * whole;  // a grey of 1 as a sum
    static std::vector<tap> taps(long box_at, long box_len, long from, long to, int src_len);

    // A printer byte of dots: the image byte its first dot lies in, and
    // where the tables begin that give its dots from that byte and the two
    // after it.
    struct gather {
        std::uint32_t first, table;
    };
    static constexpr std::size_t max_tables = 1024;
    void build_dots();
    void scale_across(std::vector<std::uint16_t>& row) const;
    template <int K>
    void scale_few(std::vector<std::uint16_t>& row) const;
    void send_greys(long y);
    void row_limits(long y, std::uint32_t limit[8]) const;

    page_plan plan_;
    int w_, h_;
    row_sink& out_;
    long src_row_ = 0;               // the image rows taken so far
    long next_y_ = 0;                // the next printer row to send
    int bytes_ = 0;                  // bytes of a printer row
    std::vector<std::uint8_t> src_;  // the routine's row
    std::vector<std::uint8_t> row_;  // the printer row built last
    // Dots: each printer byte's gather and its tables; or, far smaller than
    // the image (wide_), the image pixel of each dot.
    std::vector<gather> gathers_;
    std::vector<std::uint8_t> tables_;
    std::vector<std::uint64_t> keys_;
    bool wide_ = false;
    std::vector<std::int32_t> sx_;
    // Greys: the taps across and down, the last two image rows scaled
    // across (greys × 128), and the sums of the printer row being made.
    std::vector<tap> across_, down_;
    static constexpr int few = 4;
    bool few_taps_ = false;               // no dot across takes more than `few` pixels
    int few_ = 0;                         // the most any dot takes
    std::vector<std::int32_t> first_;     // then each dot's first pixel
    std::vector<std::uint16_t> weights_;  // and the weights of it and the few - 1 after it
    std::vector<std::uint16_t> scaled_[2];
    std::vector<std::uint32_t> sum_;
    bool negative_ = false;
    kernel_set kernels_ = kernel_set::plain;
};
