// Reads a PCL raster job and draws its first page.
//
// Understood: printer reset (ESC E), cursor position in 1/300 inch
// (ESC*p#X, ESC*p#Y; a signed value moves relative to the cursor), raster
// resolution (ESC*t#R), start raster (ESC*r#A), transfer row (ESC*b#W),
// skip rows (ESC*b#Y), compression mode (ESC*b#M, modes 0-3), end raster
// (ESC*rB, ESC*rC) and form feed. Page-layout commands (ESC&l...) and the
// raster presentation, width and height settings (ESC*r#F/S/T) do not
// change the drawing and are passed over; anything else is reported as
// unknown. Combined forms such as ESC*b2m72W run each group in turn.
#pragma once

#include <cstdio>
#include <optional>
#include <ostream>
#include <vector>

#include "page.h"

namespace dotview {

struct job_result {
    std::optional<page> drawn;  // empty only when reading failed
    extent box;
    bool bad = false;              // some message was an error
    int read_errno = 0;            // non-zero: the input could not be read
    std::vector<long long> modes;  // the compression modes rows came in, ascending
};

// Messages go to `messages`, one a line, each naming the byte offset.
job_result read_job(std::FILE* in, const paper& sheet, std::ostream& messages);

}  // namespace dotview
