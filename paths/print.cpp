#include "paths/print.h"

#include <cerrno>

#include "paths/routines.h"
#include "pcl/pcl.h"

namespace {

// Which routine prints a layout, and what the console calls it. Without
// tone printing the classic three: one plane of one bit, four planes of
// any bits but 8 (four planes of 8 bits are red, green, blue and alpha),
// and one plane of 8 bits. With it, every standard layout.
struct route {
    bool tone;
    int bits;  // bits_per_pixel; any_but_8 for the classic 16 colours
    int planes;
    int pixel_bits;  // bits of a line each pixel takes, for the width check
    void (*print)(print_job&, const pcx_header&);
    const char* type;
};
constexpr int any_but_8 = -1;

constexpr route routes[] = {
    {false, 1, 1, 1, print_mono, "monochrome..."},         {false, any_but_8, 4, 1, print_color_16, "16 color..."},
    {false, 8, 1, 8, print_color_256, "256 color..."},     {true, 1, 1, 1, print_tone_planes, "monochrome..."},
    {true, 1, 2, 1, print_tone_planes, "4 color..."},      {true, 1, 3, 1, print_tone_planes, "8 color..."},
    {true, 1, 4, 1, print_tone_planes, "16 color..."},     {true, 2, 1, 2, print_tone_packed, "4 color..."},
    {true, 4, 1, 4, print_tone_packed, "16 color..."},     {true, 8, 1, 8, print_tone_palette, "256 color..."},
    {true, 8, 3, 8, print_tone_direct, "24-bit color..."}, {true, 8, 4, 8, print_tone_direct, "32-bit color..."},
};

const route* find_route(const pcx_header& h, bool tone) {
    for (const route& r : routes) {
        const bool bits = r.bits == any_but_8 ? h.bits_per_pixel != 8 : h.bits_per_pixel == r.bits;
        if (r.tone == tone && bits && h.nplanes == r.planes) return &r;
    }
    return nullptr;
}

// Every routine needs at least one pixel, one row and one byte a line, and
// the width inside the line.
bool header_fits(const pcx_header& h, const route& r) {
    const long width = pcx_width(h);
    const long bpl = h.bytes_per_line;
    if (width < 1 || pcx_height(h) < 1 || bpl < 1) return false;
    return width <= bpl * 8 / r.pixel_bits;
}

// Once the start commands are out, the raster (and the page) is ended
// however the image stops, so that the printer's next job prints right.
struct raster_frame {
    row_sink& out;
    bool page;
    bool open = true;
    void end() {
        open = false;
        end_prt(out);
        if (page) pcl_end_page(out);
    }
    ~raster_frame() {
        if (open) end();
    }
};

}  // namespace

std::string progress_header_text(const std::string& image_name) { return "\nPrinting '" + image_name + "'..."; }

std::string progress_raster_text(const image_info& info) {
    return std::to_string(info.width) + " W x " + std::to_string(info.height) + " H, " +
           std::to_string(info.bytes_per_line) + " bytes/line, " +
           (info.type ? info.type : "Unsupported image type, skipping print!");
}

print_result print_image(const print_settings& s, std::FILE* image, const printer_output& printer,
                         const print_progress& progress) {
    pcx_header h;
    if (!read_pcx_header(image, h)) fatal("Error reading PCX header", std::ferror(image) ? errno : 0, fault_on::image);
    const route* r = find_route(h, s.tone);
    if (r && !header_fits(h, *r)) fatal("Invalid PCX header");
    const route* in_tone = find_route(h, true);
    const image_info info{pcx_width(h), pcx_height(h), h.bytes_per_line, r ? r->type : nullptr,
                          in_tone && header_fits(h, *in_tone) ? in_tone->type : nullptr};
    if (progress.header) progress.header(info);

    print_job j{s, image, choose_kernels(), {}, {}};
    sink_open(j.out, printer, s.compression);
    if (s.page) pcl_begin_page(j.out, s.copies);
    init_prt(j.out, s.x_origin, s.y_origin, s.resolution);
    raster_frame frame{j.out, s.page};
    if (progress.raster) progress.raster(info);
    if (r) r->print(j, h);
    frame.end();
    if (!sink_flush(j.out)) fatal("Error writing to printer", j.out.err, fault_on::printer);
    return {r ? 1 : 0};
}
