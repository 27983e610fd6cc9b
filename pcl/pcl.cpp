/*
 * Builds the escape commands that frame a raster and queues them in the row sink, and turns errors
 * into fatal_error exceptions. A whole page runs pcl_begin_page, init_prt, the rows, end_prt,
 * pcl_end_page. The two page calls are left out when only the raster is sent.
 */
#include "pcl/pcl.h"

#include <cmath>
#include <cstdio>

void fatal(const char* msg) { throw fatal_error(msg); }
void fatal(const char* msg, int err, fault_on on) { throw fatal_error(msg, err, on); }

std::int16_t pcl_origin_units(double inches) {
    const double units = std::trunc(pcl_units_per_inch * inches + 0.5);
    // Tested while still a double, since casting NaN or an out-of-range value is undefined: 110
    // inches gives 33000 and is refused.
    if (!std::isfinite(units) || units < INT16_MIN || units > INT16_MAX) fatal("Origin out of range");
    return static_cast<std::int16_t>(units);
}

bool pcl_resolution_allowed(long dpi) { return dpi == 75 || dpi == 100 || dpi == 150 || dpi == 300 || dpi == 600; }

void init_prt(row_sink& s, std::int16_t x, std::int16_t y, std::int16_t res) {
    char buf[pcl_cmd_size];
    sink_cmd(s, buf, std::snprintf(buf, sizeof buf, "%c*p%dx%dY", pcl_esc, x, y));
    sink_cmd(s, buf, std::snprintf(buf, sizeof buf, "%c*t%dR", pcl_esc, res));
    sink_cmd(s, buf, std::snprintf(buf, sizeof buf, "%c*r1A", pcl_esc));
    // Also carries whatever pcl_begin_page queued, so a refusal shows before rows follow.
    sink_send(s);
    if (s.failed) fatal("Error in initializing printer (init_prt)", s.err, fault_on::printer);
}

void end_prt(row_sink& s) {
    sink_finish(s);
    char buf[pcl_cmd_size];
    sink_cmd(s, buf, std::snprintf(buf, sizeof buf, "%c*rB", pcl_esc));
    // A refusal here throws nothing; it stays in s.failed.
    sink_send(s);
}

void pcl_begin_page(row_sink& s, int copies) {
    char buf[pcl_cmd_size];
    sink_cmd(s, buf, std::snprintf(buf, sizeof buf, "%cE", pcl_esc));
    if (copies > 1) sink_cmd(s, buf, std::snprintf(buf, sizeof buf, "%c&l%dX", pcl_esc, copies));
}

void pcl_end_page(row_sink& s) {
    char buf[pcl_cmd_size];
    sink_cmd(s, buf, std::snprintf(buf, sizeof buf, "%cE", pcl_esc));
    sink_send(s);
}
