// Printer output: the PCL commands of a job, sent through the row sink.
//
// A job sends, in this order and nothing else (ESC is byte 27; numbers are
// signed decimal):
//
//   ESC*p{x}x{y}Y   cursor to the raster's top-left corner, in 1/300 inch
//   ESC*t{res}R     raster resolution, dots per inch
//   ESC*r1A         start raster at the cursor
//   ESC*b{n}W       one raster row: n data bytes follow; bit 7 of the first
//                   byte is the leftmost dot, a 1 bit prints a dot
//   ...             (one transfer command per row)
//   ESC*rB          end raster
//
// With compression (-c) the rows are sent as pcl/compress.h describes,
// between the same start and end commands.
//
// No reset and no page eject: the printer's own settings decide the page.
// A print system sends a whole page instead, the raster inside
//
//   ESC E           printer reset: the printer's own defaults
//   ESC&l{n}X       n copies of the page, when more than one
//   ...             the raster, as above
//   ESC E           reset again, which ejects the page
#pragma once

#include <cstdint>

#include "pcl/error.h"
#include "pcl/port.h"
#include "pcl/sink.h"

// The cursor's unit: 1/300 inch.
constexpr int pcl_units_per_inch = 300;

// Inches as whole cursor units, rounded half up; ends the job with "Origin
// out of range" past what a 16-bit command value holds.
std::int16_t pcl_origin_units(double inches);

// The raster resolutions a LaserJet prints: 75, 100, 150, 300 and 600 dpi.
bool pcl_resolution_allowed(long dpi);

// The three start commands, handed to the stream at once; a stream already
// in error ends the job.
void init_prt(row_sink& s, std::int16_t x, std::int16_t y, std::int16_t res);

// The end-raster command, after what compressed rows still owe, and
// everything still in the block to the output.
void end_prt(row_sink& s);

// The commands around a whole page: before its start commands, and after
// its end-raster command.
void pcl_begin_page(row_sink& s, int copies);
void pcl_end_page(row_sink& s);
