#include "png_file.h"

#include <png.h>

#include <cerrno>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

namespace dotview {

namespace {

struct failure {
    char text[200] = "";
};

void on_error(png_structp png, png_const_charp msg) {
    auto* f = static_cast<failure*>(png_get_error_ptr(png));
    std::snprintf(f->text, sizeof f->text, "libpng: %s", msg);
    png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}

// Two-bit gray samples: ink, the paper's outline, paper.
constexpr std::uint8_t ink = 0, outline = 2, paper_white = 3;

// One PNG row of the page: every dot the job sent black, the sheet's edge
// a light gray where no dot covers it, so the paper shows on any background.
void pack_row(const page& pg, int y, std::uint8_t* out) {
    const int w = pg.width();
    const bool edge_row = y == 0 || y == pg.height() - 1;
    for (int x = 0; x < w; x += 4) {
        unsigned byte = 0;
        for (int k = 0; k < 4; ++k) {
            std::uint8_t v = paper_white;
            if (x + k < w) {
                if (pg.black(x + k, y)) v = ink;
                else if (edge_row || x + k == 0 || x + k == w - 1) v = outline;
            }
            byte |= static_cast<unsigned>(v) << (6 - 2 * k);
        }
        out[x / 4] = static_cast<std::uint8_t>(byte);
    }
}

// Kept free of objects with destructors: libpng leaves it by longjmp; the
// row buffer is the caller's.
bool encode(std::FILE* file, const page& pg, std::uint8_t* packed, failure& fail) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &fail, on_error, on_warning);
    if (!png) {
        std::snprintf(fail.text, sizeof fail.text, "libpng: out of memory");
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        if (!fail.text[0]) std::snprintf(fail.text, sizeof fail.text, "libpng: out of memory");
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(pg.width()), static_cast<png_uint_32>(pg.height()), 2,
                 PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    auto per_metre = static_cast<png_uint_32>(std::lround(pg.dpi() / 0.0254));
    png_set_pHYs(png, info, per_metre, per_metre, PNG_RESOLUTION_METER);
    png_write_info(png, info);
    for (int y = 0; y < pg.height(); ++y) {
        pack_row(pg, y, packed);
        png_write_row(png, packed);
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

std::string write_png(std::FILE* file, const page& pg) {
    failure fail;
    std::vector<std::uint8_t> packed((static_cast<std::size_t>(pg.width()) + 3) / 4);
    if (!encode(file, pg, packed.data(), fail)) return fail.text;
    if (std::fflush(file) != 0 || std::ferror(file)) return std::strerror(errno);
    return {};
}

}  // namespace dotview
