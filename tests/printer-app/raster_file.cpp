// Writes a picture (a binary PGM) on a letter page at 300 dpi as a PWG or
// Apple raster document, 8-bit grey, through CUPS's own raster writer: the
// picture's top-left corner two inches from the page's.
//
//   raster_file pwg|urf PICTURE.pgm OUT
#include <cups/raster.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "darkness.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fputs("usage: raster_file pwg|urf PICTURE.pgm OUT\n", stderr);
        return 2;
    }
    const bool urf = std::strcmp(argv[1], "urf") == 0;
    std::ifstream in(argv[2], std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    const testtone::grey_map pic = testtone::read_pgm(s.str());

    cups_page_header2_t h;
    if (!cupsRasterInitPWGHeader(&h, pwgMediaForPWG("na_letter_8.5x11in"), "sgray_8", 300, 300, "one-sided", nullptr))
        return 1;
    const int fd = ::open(argv[3], O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return 1;
    cups_raster_t* r = cupsRasterOpen(fd, urf ? CUPS_RASTER_WRITE_APPLE : CUPS_RASTER_WRITE_PWG);
    if (!r || !cupsRasterWriteHeader2(r, &h)) return 1;
    constexpr int at = 600;
    std::vector<unsigned char> line(h.cupsBytesPerLine);
    for (unsigned y = 0; y < h.cupsHeight; ++y) {
        std::fill(line.begin(), line.end(), 255);
        const int py = static_cast<int>(y) - at;
        if (py >= 0 && py < pic.height)
            for (int x = 0; x < pic.width; ++x)
                line[static_cast<std::size_t>(at + x)] = static_cast<unsigned char>(pic.at(x, py));
        if (cupsRasterWritePixels(r, line.data(), h.cupsBytesPerLine) != h.cupsBytesPerLine) return 1;
    }
    cupsRasterClose(r);
    return ::close(fd) == 0 ? 0 : 1;
}
