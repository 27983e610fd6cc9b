#include "paths/paths.h"
#include "pcl/pcl.h"

int invert = 0;

void print_mono(std::FILE* fp, const pcx_header& h) {
    const int rows = pcx_height(h);
    const int width = pcx_width(h);
    const int bpl = h.bytes_per_line;
    // Bytes 0 .. whole-1 lie inside the image; byte `whole` holds the last
    // (width & 7) pixels when the width is not a multiple of 8; the rest is
    // line padding and goes out as 0.
    const int whole = width >> 3;
    const int edge_mask = 0xFF ^ (0xFF >> (width & 7));
    const int flip = invert ? 0xFF : 0x00;

    char cmd[pcl_cmd_size];
    const int cmd_len = format_transfer(cmd, bpl);

    int k = 0;  // bytes sent in the current row
    int r = 0;  // rows completed
    while (r < rows) {
        pcx_run run = read_run(fp);
        const int v = run.val ^ flip;
        for (int n = run.len; n > 0 && r < rows; --n) {
            if (k == 0) send_cmd(cmd, cmd_len);
            if (k < whole) send_byte(v);
            else if (k == whole) send_byte(v & edge_mask);
            else send_byte(0);
            if (++k == bpl) {
                k = 0;
                ++r;
            }
        }
    }
}
