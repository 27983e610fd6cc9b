// The settings of one filter job, from the CUPS options argument over the
// defaults of the queue's PPD:
//
//   Resolution           75, 100, 150, 300 or 600 dpi ("600", "600dpi",
//                        "600x600dpi"); 300 when neither names one
//   Invert, Tone         booleans: "tone", "notone", "tone=true" (also
//                        yes/no, on/off, 1/0); tone is on unless the job or
//                        the PPD says "notone"
//   Compression          none, auto, 2 or 3; auto when neither names one
//   x-origin, y-origin   inches: the image moved right and down from its place
//
// and the page layout (paths/print.h):
//
//   PageSize, PageRegion, media
//                        the paper, by its PPD name (Letter, A4, Env10,
//                        EnvISOB5 ...), its IPP name (na_letter_8.5x11in) or
//                        dotjob's (letter, com10); the PPD's default, else
//                        Letter. The PPD's ImageableArea for it is the
//                        printable area; without one, the paper's own.
//   print-scaling        auto, auto-fit, fit, fill or none (auto);
//                        fit-to-page, a boolean, is fit
//   scaling              N % of the fitted size, 1 to 1000
//   natural-scaling      N % of the natural size, 1 to 1000
//   ppi                  the image's pixels per inch, 1 to 10000
//   position             center (the default), top, bottom, left, right,
//                        top-left, top-right, bottom-left, bottom-right
//   orientation-requested 3, 4, 5, 6: portrait, landscape, reverse
//                        landscape, reverse portrait; landscape, a boolean,
//                        is 4 (false: 3); neither: the larger print
//   InputSlot            Auto (no paper source), Tray1, Tray2, Manual,
//                        ManualEnvelope, Envelope
//   Duplex, sides        None, DuplexNoTumble, DuplexTumble; one-sided,
//                        two-sided-long-edge, two-sided-short-edge
//   collate              a boolean; multiple-document-handling
//                        separate-documents-uncollated-copies is false, its
//                        other values (single-document ...) true
//
// Names and values are matched in any case, though the scheduler keeps the
// lowercase "compression" (IPP's document compression) and never hands it
// on. A job's option counts before any default of the PPD, whichever of its
// names the job uses (a job's media before the queue's PageSize); within the
// job the more precise name counts first: PageSize, then PageRegion, then
// media; Duplex before sides; orientation-requested before landscape;
// print-scaling before fit-to-page; collate before
// multiple-document-handling; and scaling, then natural-scaling, before
// print-scaling, as the core takes them. Options the filter does not know are
// left alone: CUPS hands every job attribute to every filter.
#pragma once

#include <string>

#include "paths/print.h"

// The settings of a filter job: a whole page each (reset, copies, eject),
// laid out on its paper, at 300 dpi in tone with the smallest mode for each
// row unless the options or the PPD say otherwise. `ppd_file` may be null or
// name no readable PPD: then only the options count. A value that cannot be
// read ends the job through fatal, since a page printed with some other
// setting than the one asked for is wasted.
print_settings read_options(const char* options, const char* ppd_file);

// The copies argument: a whole number from 1 to 32767.
int read_copies(const char* text);

// The settings in effect, in the options' own words, for the scheduler's
// log: "300 dpi, origin 0,0, ..., collate off".
std::string settings_text(const print_settings& s);
