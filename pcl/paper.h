// The papers a PCL laser feeds, and the commands that set up a page on one.
//
//   ESC&l{n}A   page size (PCL code of the paper)
//   ESC&l{n}H   paper source (the tray), when one is asked for
//   ESC&l{n}S   duplex: 1 long edge, 2 short edge
//   ESC&l{n}O   orientation: 0 portrait, 1 landscape, 2 reverse portrait,
//               3 reverse landscape
//   ESC&l0E     top margin 0: an absolute ESC*p#Y counts from the top of
//               the logical page rather than half an inch below it
//   ESC&u{n}D   the cursor's unit, 1/n inch, when not 1/300 (600 dpi: a
//               raster may start on any of its dots)
//   ESC*r0F     raster presentation: rows turn with the logical page
//   FF          the page is done; the next goes on the next side
//   ESC&a1G     the page is done; the next starts on the front of a sheet
//
// PCL's logical page, where x = 0 lies, is inset from the sheet's left edge
// as the reader holds it, in 1/300 inch: 75 in portrait and 60 in landscape
// for US papers, 71 and 59 for ISO papers.
#pragma once

#include <string_view>

#include "pcl/sink.h"

struct paper_size {
    const char* name;   // as PPDs name it: "Letter", "A4", "Env10"
    const char* media;  // as IPP names it: "na_letter_8.5x11in"
    int pcl;            // page size code
    double width_pt, height_pt;
    bool iso;  // logical page inset 71/59 rather than 75/60
};

// Every paper this project knows, Letter first.
extern const paper_size pcl_papers[];
extern const int pcl_paper_count;

// By either name, or by the short names of the command line ("letter",
// "a4", "com10", "dl", "c5", "monarch", "b5"), in any case; null when none.
// The B5 envelope is also found by Adobe's standard name, "EnvISOB5".
const paper_size* find_paper(std::string_view name);

// The logical page's inset from the sheet's left edge, in 1/300 inch.
int pcl_logical_inset(const paper_size& p, bool landscape);

// How a page is set up; orientation is the PCL code.
struct pcl_page {
    const paper_size* paper = nullptr;
    int orientation = 0;
    int source = 0;   // ESC&l#H code; 0: the printer's own
    int duplex = 0;   // 0 one-sided, 1 long edge, 2 short edge
    int units = 300;  // the cursor's units an inch
};

// Page size, source and duplex, once after the reset of a job.
void pcl_job_setup(row_sink& s, const pcl_page& page);
// Orientation, top margin, the cursor's unit and raster presentation, at the
// start of each page.
void pcl_page_setup(row_sink& s, const pcl_page& page);
// Ends a page; `front`: the next one starts on the front of a sheet.
void pcl_next_page(row_sink& s, bool front);
