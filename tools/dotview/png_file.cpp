#include "png_file.h"

#include <png.h>

#include <cerrno>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>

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

// Kept free of objects with destructors: libpng leaves it by longjmp.
bool encode(std::FILE* file, const page& pg, failure& fail) {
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
    png_set_IHDR(png, info, static_cast<png_uint_32>(pg.width()), static_cast<png_uint_32>(pg.height()), 1,
                 PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    auto per_metre = static_cast<png_uint_32>(std::lround(pg.dpi() / 0.0254));
    png_set_pHYs(png, info, per_metre, per_metre, PNG_RESOLUTION_METER);
    png_write_info(png, info);
    // The page keeps 1 for black; gray PNG samples are 0 for black.
    png_set_invert_mono(png);
    for (int y = 0; y < pg.height(); ++y) png_write_row(png, pg.row(y));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

std::string write_png(std::FILE* file, const page& pg) {
    failure fail;
    if (!encode(file, pg, fail)) return fail.text;
    if (std::fflush(file) != 0 || std::ferror(file)) return std::strerror(errno);
    return {};
}

}  // namespace dotview
