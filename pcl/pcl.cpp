#include "pcl/pcl.h"

std::FILE* prt_fp = nullptr;

void fatal(const char* msg) { throw fatal_error{msg}; }

void send_cmd(const char* buf, int len) { std::fwrite(buf, 1, static_cast<std::size_t>(len), prt_fp); }

int format_transfer(char* buf, int n) { return std::snprintf(buf, pcl_cmd_size, "%c*b%dW", pcl_esc, n); }

void init_prt(std::int16_t x, std::int16_t y, std::int16_t res) {
    char buf[pcl_cmd_size];
    send_cmd(buf, std::snprintf(buf, sizeof buf, "%c*p%dx%dY", pcl_esc, x, y));
    send_cmd(buf, std::snprintf(buf, sizeof buf, "%c*t%dR", pcl_esc, res));
    send_cmd(buf, std::snprintf(buf, sizeof buf, "%c*r1A", pcl_esc));
    if (std::ferror(prt_fp)) fatal("Error in initializing printer (init_prt)");
}

void end_prt() {
    char buf[pcl_cmd_size];
    send_cmd(buf, std::snprintf(buf, sizeof buf, "%c*rB", pcl_esc));
}
