// The settings of one filter job, from the CUPS options argument over the
// defaults of the queue's PPD:
//
//   Resolution           75, 100, 150, 300 or 600 dpi ("600", "600dpi",
//                        "600x600dpi"); 300 when neither names one
//   Invert, Tone         booleans: "tone", "notone", "tone=true" (also
//                        yes/no, on/off, 1/0)
//   Compression          none, auto, 2 or 3; auto when neither names one
//   x-origin, y-origin   inches, as dotjob's -x and -y
//
// Names and values are matched in any case, though the scheduler keeps the
// lowercase "compression" (IPP's document compression) and never hands it
// on. Options the filter does not know are left alone: CUPS hands every job
// attribute to every filter.
#pragma once

#include "paths/print.h"

// The settings of a filter job: a whole page each (reset, copies, eject),
// at 300 dpi with the smallest mode for each row unless the options or the
// PPD say otherwise. `ppd_file` may be null or name no readable PPD: then
// only the options count. A value that cannot be read ends the job through
// fatal, since a page printed with some other setting than the one asked
// for is wasted.
print_settings read_options(const char* options, const char* ppd_file);

// The copies argument: a whole number from 1 to 32767.
int read_copies(const char* text);
