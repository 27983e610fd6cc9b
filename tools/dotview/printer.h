// Reads a PCL raster job and lays out its pages as an HP PCL 5 printer
// does; man/dotview.1 lists the commands understood.
#pragma once

#include <cstdio>
#include <functional>
#include <ostream>

#include "page.h"

namespace dotview {

struct job_settings {
    paper default_paper;    // the paper of a page whose job names none
    bool keep_dots = true;  // false: only the boxes and counts (--info)
};

struct job_result {
    int pages = 0;
    bool bad = false;      // some message was an error
    bool stopped = false;  // the page callback asked to stop
    int read_errno = 0;    // non-zero: the input could not be read
};

// Each page goes to `on_page` as it ends; returning false stops the job.
// Messages go to `messages`, one a line, each naming the byte offset.
job_result read_job(std::FILE* in, const job_settings& settings, std::ostream& messages,
                    const std::function<bool(page_report&&)>& on_page);

}  // namespace dotview
