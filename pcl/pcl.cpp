#include "pcl/pcl.h"

#include <cerrno>
#include <cstdio>

void fatal(const char* msg) { throw fatal_error{msg}; }
void fatal(const char* msg, int err, fault_on on) { throw fatal_error{msg, err, on}; }

void init_prt(row_sink& s, std::int16_t x, std::int16_t y, std::int16_t res) {
    char buf[pcl_cmd_size];
    sink_cmd(s, buf, std::snprintf(buf, sizeof buf, "%c*p%dx%dY", pcl_esc, x, y));
    sink_cmd(s, buf, std::snprintf(buf, sizeof buf, "%c*t%dR", pcl_esc, res));
    sink_cmd(s, buf, std::snprintf(buf, sizeof buf, "%c*r1A", pcl_esc));
    sink_send(s);
    if (std::ferror(s.fp)) fatal("Error in initializing printer (init_prt)", errno, fault_on::printer);
}

void end_prt(row_sink& s) {
    sink_finish(s);
    char buf[pcl_cmd_size];
    sink_cmd(s, buf, std::snprintf(buf, sizeof buf, "%c*rB", pcl_esc));
    sink_send(s);
}
