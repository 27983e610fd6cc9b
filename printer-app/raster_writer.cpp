/*
 * Turns whole-sheet rows into one PCL job. begin_page moves the cursor to the printable corner and
 * fixes the window of rows and dots; put_line then cuts each row to it and shifts it to a byte
 * boundary. The first begin_page also opens the job, and end_job closes a page still open before
 * it flushes the sink.
 */
#include "printer-app/raster_writer.h"

#include <algorithm>

#include "pcl/pcl.h"

namespace dotapp {

namespace {

// Margin dots at a resolution, rounded up so that no dot of the margin is
// sent; at 600 dpi an even count, since the cursor moves by 1/300 inch.
int margin_dots(int hmm, int dpi) {
    // A margin of 635 at 75 dpi is 18.75 dots and gives 19.
    int dots = (hmm * dpi + 2539) / 2540;
    if (dpi > pcl_units_per_inch) dots += dots % 2;
    return dots;
}

}  // namespace

raster_writer::raster_writer(const printer_output& out, const raster_job& job) : job_(job) {
    sink_open(sink_, out, job.compression);
}

void raster_writer::begin_page(const raster_page& p) {
    if (!begun_) {
        pcl_begin_page(sink_, job_.copies);
        pcl_job_setup(sink_, {job_.paper, 0, job_.source, job_.duplex});
        begun_ = true;
    } else {
        pcl_next_page(sink_, false);
    }
    pcl_page_setup(sink_, {job_.paper, 0, job_.source, job_.duplex});
    const int left = margin_dots(p.left, p.dpi), top = margin_dots(p.top, p.dpi);
    first_dot_ = left;
    // Margins wider than the sheet still leave one dot, so the row is never empty.
    dots_ = std::max(1, p.width - left - margin_dots(p.right, p.dpi));
    first_row_ = top;
    end_row_ = std::max(top, p.height - margin_dots(p.bottom, p.dpi));
    const int x = left * pcl_units_per_inch / p.dpi - pcl_logical_inset(*job_.paper, false);
    const int y = top * pcl_units_per_inch / p.dpi;
    init_prt(sink_, static_cast<std::int16_t>(x), static_cast<std::int16_t>(y), static_cast<std::int16_t>(p.dpi));
    open_ = true;
    sink_begin(sink_, (dots_ + 7) / 8, dots_);
}

void raster_writer::put_line(unsigned y, const std::uint8_t* line, int bytes) {
    if (!open_ || static_cast<int>(y) < first_row_ || static_cast<int>(y) >= end_row_) return;
    std::uint8_t* row = sink_row(sink_);
    const int n = (dots_ + 7) / 8, base = first_dot_ / 8, shift = first_dot_ % 8;
    const unsigned flip = job_.invert ? 0xFFu : 0x00u;
    // Bytes past the end of a short line count as white, then are inverted like the rest.
    auto at = [&](int i) -> unsigned { return i < bytes ? (line[i] ^ flip) & 0xFFu : flip; };
    for (int i = 0; i < n; ++i) {
        // With 75 dots cut off, base is 9 and shift 3: an output byte is the low five bits of one
        // byte and the top three of the next.
        const unsigned v = shift ? (at(base + i) << shift | at(base + i + 1) >> (8 - shift)) : at(base + i);
        row[i] = static_cast<std::uint8_t>(v);
    }
    sink_put(sink_, row);
}

void raster_writer::end_page() {
    if (!open_) return;
    open_ = false;
    end_prt(sink_);
}

bool raster_writer::end_job() {
    end_page();
    if (begun_) pcl_end_page(sink_);
    return sink_flush(sink_);
}

}  // namespace dotapp
