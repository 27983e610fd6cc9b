// Pages the framework rasterised (PNG, JPEG, PWG and Apple raster, at one
// bit a dot, 1 black, each row the whole sheet wide) as a PCL job, through
// the row sink and the commands of pcl/:
//
//   job     pcl_begin_page (reset, copy count), pcl_job_setup (paper,
//           source, duplex)
//   page    pcl_next_page before every page but the first, pcl_page_setup
//           (portrait: the framework turned the page already), init_prt at
//           the printable area's top-left corner, then one row per sheet row
//           inside it, the dots outside it cut off
//   end     end_prt after each page, pcl_end_page after the last
//
// The rows go in the job's compression, inverted when asked.
#pragma once

#include <cstdint>

#include "pcl/paper.h"
#include "pcl/sink.h"

namespace dotapp {

struct raster_job {
    const paper_size* paper = nullptr;
    int source = 0;  // ESC&l#H code; 0: none
    int duplex = 0;  // 0 one-sided, 1 long edge, 2 short edge
    int copies = 1;
    int compression = 0;
    bool invert = false;
};

// A page as the framework hands it over: the sheet's size in dots, and the
// printable area's margins in hundredths of a millimetre.
struct raster_page {
    int width = 0, height = 0;
    int dpi = 300;
    int left = 0, right = 0, top = 0, bottom = 0;
};

class raster_writer {
  public:
    raster_writer(const printer_output& out, const raster_job& job);
    void begin_page(const raster_page& page);
    // Row y of the sheet, cupsBytesPerLine bytes.
    void put_line(unsigned y, const std::uint8_t* line, int bytes);
    void end_page();
    // The end of the job, and everything out; false when the printer refused
    // any byte of it.
    bool end_job();

  private:
    row_sink sink_;
    raster_job job_;
    bool begun_ = false;  // a page went out
    bool open_ = false;   // a raster is open
    int first_row_ = 0, end_row_ = 0, first_dot_ = 0, dots_ = 0;
};

}  // namespace dotapp
