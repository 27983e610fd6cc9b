#include "paths/print.h"

#include <cerrno>
#include <cstring>
#include <strings.h>
#include <memory>

#include "paths/layout.h"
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

// Once a job's first command is out, whatever stops it ends the raster
// that is open and the page, so that the printer's next job prints right.
struct job_frame {
    row_sink& out;
    bool page;            // a reset closes the job
    bool begun = false;   // something was sent
    bool raster = false;  // a raster is open
    void end_raster() {
        raster = false;
        end_prt(out);
    }
    // Each flag drops before its bytes go: the output may stop the job in
    // that send, and the end then runs again.
    void end() {
        if (raster) end_raster();
        const bool close = begun && page;
        begun = false;
        if (close) pcl_end_page(out);
    }
    ~job_frame() { end(); }
};

// Where each page of the file lies: a DCX file's pages (their table taken
// from the heap only for one), or the one image.
struct page_list {
    dcx_page one{0, -1};
    std::unique_ptr<dcx_page[]> dcx;
    int count = 1;
    const dcx_page& operator[](int i) const { return dcx ? dcx[static_cast<std::size_t>(i)] : one; }
};

void find_pages(std::FILE* image, bool dcx_too, page_list& pages) {
    if (!dcx_too) return;
    std::uint8_t lead[4];
    const bool got = std::fread(lead, 1, 4, image) == 4;
    if (std::fseek(image, 0, SEEK_SET) != 0) fatal("Error reading PCX header", errno, fault_on::image);
    if (!got || !is_dcx(lead)) return;
    pages.dcx = std::make_unique_for_overwrite<dcx_page[]>(dcx_max_pages);
    if (!read_dcx_pages(image, pages.dcx.get(), pages.count)) fatal("Error reading PCX header", errno, fault_on::image);
    if (pages.count == 0) fatal("Error reading PCX header");
}

// The header of the page that starts at `at`, the stream just past it.
pcx_header page_header(std::FILE* image, const dcx_page& at) {
    pcx_header h;
    if (at.start > 0 && std::fseek(image, at.start, SEEK_SET) != 0)
        fatal("Error reading PCX header", errno, fault_on::image);
    const bool room = at.end < 0 || at.end - at.start >= pcx_header_size;
    if (!room || !read_pcx_header(image, h))
        fatal("Error reading PCX header", std::ferror(image) ? errno : 0, fault_on::image);
    return h;
}

}  // namespace

namespace {

template <class T>
struct word_of {
    const char* word;
    T value;
};

template <class T, std::size_t N>
bool read_word(std::string_view word, const word_of<T> (&table)[N], T& out) {
    for (const auto& w : table)
        if (word.size() == std::strlen(w.word) && strncasecmp(word.data(), w.word, word.size()) == 0) {
            out = w.value;
            return true;
        }
    return false;
}

constexpr word_of<print_scaling> scalings[] = {{"auto", print_scaling::automatic},
                                               {"auto-fit", print_scaling::automatic},
                                               {"fit", print_scaling::fit},
                                               {"fill", print_scaling::fill},
                                               {"none", print_scaling::none}};
constexpr word_of<print_anchor> anchors[] = {{"center", print_anchor::center},
                                             {"top", print_anchor::top},
                                             {"bottom", print_anchor::bottom},
                                             {"left", print_anchor::left},
                                             {"right", print_anchor::right},
                                             {"top-left", print_anchor::top_left},
                                             {"top-right", print_anchor::top_right},
                                             {"bottom-left", print_anchor::bottom_left},
                                             {"bottom-right", print_anchor::bottom_right}};
constexpr word_of<print_turn> turns[] = {{"auto", print_turn::automatic},
                                         {"portrait", print_turn::portrait},
                                         {"landscape", print_turn::landscape},
                                         {"reverse-landscape", print_turn::reverse_landscape},
                                         {"reverse-portrait", print_turn::reverse_portrait}};

}  // namespace

bool read_scaling(std::string_view word, print_scaling& out) { return read_word(word, scalings, out); }
bool read_anchor(std::string_view word, print_anchor& out) { return read_word(word, anchors, out); }
bool read_turn(std::string_view word, print_turn& out) { return read_word(word, turns, out); }

namespace {

template <class T, std::size_t N>
const char* word_for(T value, const word_of<T> (&table)[N]) {
    for (const auto& w : table)
        if (w.value == value) return w.word;
    return table[0].word;
}

}  // namespace

const char* scaling_word(print_scaling v) { return word_for(v, scalings); }
const char* anchor_word(print_anchor v) { return word_for(v, anchors); }
const char* turn_word(print_turn v) { return word_for(v, turns); }

std::string progress_header_text(const std::string& image_name) { return "\nPrinting '" + image_name + "'..."; }

std::string progress_raster_text(const image_info& info) {
    return std::to_string(info.width) + " W x " + std::to_string(info.height) + " H, " +
           std::to_string(info.bytes_per_line) + " bytes/line, " +
           (info.type ? info.type : "Unsupported image type, skipping print!");
}

print_result print_image(const print_settings& s, std::FILE* image, const printer_output& printer,
                         const print_progress& progress) {
    const bool laid_out = s.layout.paper != nullptr;
    page_list pages;
    find_pages(image, laid_out, pages);
    // Copies of a DCX file collated: the document again for each, with no
    // copy count of the printer's.
    const bool collated = pages.count > 1 && s.layout.collate && s.copies > 1;
    const int rounds = collated ? s.copies : 1;

    print_job j{s, image, choose_kernels(), {}, {}};
    sink_open(j.out, printer, s.compression);
    job_frame frame{j.out, s.page || laid_out};
    const pcl_page setup{s.layout.paper, 0, s.layout.source, s.layout.duplex};
    print_result result;
    for (int round = 0; round < rounds; ++round) {
        for (int p = 0; p < pages.count; ++p) {
            const dcx_page& at = pages[p];
            const pcx_header h = page_header(image, at);
            const route* r = find_route(h, s.tone);
            if (r && !header_fits(h, *r)) fatal("Invalid PCX header");
            const route* in_tone = find_route(h, true);
            const image_info info{pcx_width(h), pcx_height(h), h.bytes_per_line, r ? r->type : nullptr,
                                  in_tone && header_fits(h, *in_tone) ? in_tone->type : nullptr};
            if (progress.header) progress.header(info);
            // A laid-out page of a layout that cannot print is passed over:
            // no sheet for it.
            if (laid_out && !r) {
                if (progress.raster) progress.raster(info);
                ++result.skipped;
                continue;
            }

            if (!frame.begun) {
                if (frame.page) pcl_begin_page(j.out, collated ? 1 : s.copies);
                if (laid_out) pcl_job_setup(j.out, setup);
                frame.begun = true;
            } else {
                // Collated two-sided copies each start on the front of a sheet.
                pcl_next_page(j.out, s.layout.duplex && p == 0);
            }
            std::unique_ptr<layout_stage> stage;
            j.image_start = at.start;
            j.image_end = at.end;
            if (laid_out) {
                double ppi_x, ppi_y;
                natural_resolution(s.layout, h, ppi_x, ppi_y);
                const page_plan plan = plan_page(s, info.width, info.height, ppi_x, ppi_y);
                pcl_page setup_page = setup;
                setup_page.orientation = plan.orientation;
                setup_page.units = plan.units;
                pcl_page_setup(j.out, setup_page);
                // Open from here: init_prt's send of ESC*r1A may be where the
                // output stops the job, and then the raster still ends.
                frame.raster = true;
                init_prt(j.out, static_cast<std::int16_t>(plan.cursor_x), static_cast<std::int16_t>(plan.cursor_y),
                         s.resolution);
                stage = std::make_unique<layout_stage>(plan, info.width, info.height, s.resolution, j.out);
            } else {
                frame.raster = true;
                init_prt(j.out, s.x_origin, s.y_origin, s.resolution);
            }
            j.layout = stage.get();
            if (progress.raster) progress.raster(info);
            if (!r) {
                ++result.skipped;
            } else {
                if (stage && s.tone) print_tone_greys(j, h);
                else r->print(j, h);
                ++result.pages;
            }
            j.layout = nullptr;
            frame.end_raster();
        }
    }
    frame.end();
    if (!sink_flush(j.out)) fatal("Error writing to printer", j.out.err, fault_on::printer);
    return result;
}
