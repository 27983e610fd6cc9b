// libFuzzer target: the whole print job in process, on an image file and a
// printer that live in memory, with the printer data checked afterwards.
//
// Input: ten bytes of switches, then the PCX file (with a layout, it may be
// a DCX file, whose pages the job then prints one a sheet).
//   byte 0   bit 0 invert; bits 1–3 resolution (75, 100, 150, 300, 600,
//            modulo 5); bit 4 the printer refuses every byte after the
//            first 8 × byte 5; bits 5–6 the compression of run C (the
//            smallest mode per row, mode 2, mode 3, the smallest); bit 7
//            tone printing (-g)
//   1–2, 3–4 x and y origin in PCL units, signed 16-bit little-endian;
//            with a layout, how far the box moves right and down
//   5        the refusing printer's room ÷ 8
//   6        paper: 0 no layout (the raster at the origin, as always);
//            n the layout on pcl_papers[(n − 1) mod pcl_paper_count]
//   7        bits 0–1 scaling: auto, fit, fill, none; bits 2–3 a percent
//            (byte 8) of: 1 the fitted size, 2 the natural size, 0 and 3
//            none; bits 4–7 position, modulo 9: center, top, bottom, left,
//            right, top-left, top-right, bottom-left, bottom-right
//   8        the percent: 1 + byte × 999 / 255 (1 … 1000, as the command
//            line takes it)
//   9        bits 0–2 orientation, modulo 5: auto, portrait, landscape,
//            reverse landscape, reverse portrait; bits 3–7 pixels per inch:
//            0 the header's (or 100), k 10000^((k − 1) / 30), 1 … 10000
//
// Every input runs the job three times. Run B reads the image through a
// stream that yields 0xFF for ever past the data, counting what it hands
// out, and prints on a printer that takes everything: its data must be
// exactly what the headers and the layout call for, and it must neither
// read nor allocate beyond what the pages need. Run A reads through a
// stream that ends like a file and prints on the printer the switches
// chose: with a willing printer it must match run B byte for byte (the
// end-of-file rule), with a refusing one it may never end as a success once
// a byte was refused. Run C is run B with compressed rows: read back as a
// printer decodes them, page by page, they must give run B's dots, with its
// console text and outcome.
//
// A laid-out page is held against a model of the page worked out here from
// the paper's size and the usual margins alone: its rows lie inside the
// printable area, and its box is where the settings put it, to a dot or two.
// A monochrome page's rows are held against its image, decoded apart from
// the job: the lines themselves, or laid out, the pixel nearest each dot.
// The heap is watched where the sanitizer runtime offers malloc hooks (the
// libFuzzer build); the plain replay of fuzz/regressions checks the rest.
#if defined(__clang__)
#if __has_feature(address_sanitizer)
#define DOTJOB_HEAP_WATCH 1
#include <sanitizer/allocator_interface.h>
#endif
#endif

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/types.h>
#include <vector>

#include "paths/layout.h"
#include "paths/print.h"
#include "pcl/paper.h"
#include "pcl/pcl.h"
#include "pcl_reader.h"
#include "pcx/pcx.h"
#include "pcx_decoder.h"

namespace {

[[noreturn]] void broken(const char* what) {
    std::fprintf(stderr, "print job invariant broken: %s\n", what);
    std::fflush(stderr);
    __builtin_trap();
}

void expect(bool ok, const char* what) {
    if (!ok) broken(what);
}

// Beyond this many decoded bytes (all pages together) an input is skipped:
// a 128-byte header can ask for 65536 rows of four 32767-byte planes, which
// would take minutes to print and teach the fuzzer nothing a smaller image
// does not.
constexpr std::size_t max_decoded = std::size_t{1} << 20;

// The same for what laid-out pages print (without a layout the rows are the
// decoded lines): a sheet at 600 dpi is some 4 MB of
// rows, each dot of which costs tens of nanoseconds under the sanitizers.
// The rows of the whole job, with their commands, may take 64 KiB (a box of
// seven inches square at 100 dpi, or fifty rows across a ledger sheet at
// 600); and the stages of its pages 2 MiB of setup, each page counting 256
// and the dot tables it may build (768 bytes for each of up to 1024 printer
// bytes of a row), so that a thousand small pages of a DCX file still run.
constexpr std::size_t max_rows = std::size_t{1} << 16;
constexpr std::size_t max_setup = std::size_t{1} << 21;

constexpr std::size_t image_buffer = 4096;

// What a run reader that reads the stream in blocks, and the stream's own
// buffer, may take beyond the runs a page uses.
constexpr std::size_t read_ahead = (std::size_t{1} << 16) + image_buffer;

// The job's heap, beside what grows with the pages: the read-ahead and
// output blocks, the page list, the row coder's waiting rows (three modes
// of up to 24 KiB of rows), a routine's dither tables (32 KiB) and 16 KiB
// of small things (palettes, colour maps, the stage itself, an exception).
constexpr std::size_t heap_fixed = std::size_t{pcx_block_size} + sink_block_size + dcx_max_pages * sizeof(dcx_page) +
                                   3 * std::size_t{coder_window_bytes} + (std::size_t{32} << 10) +
                                   (std::size_t{16} << 10);

constexpr std::size_t prefix_size = 10;
const char* const file_name = "fuzz.pcx";

struct switches {
    int inv = 0;
    std::int16_t res = 100;
    std::int16_t x = 0, y = 0;
    bool printer_fails = false;
    std::size_t printer_room = 0;
    int compression = pcl_compress_auto;  // run C's
    bool tone = false;
    page_layout layout;  // paper null: none
};

int s16(const std::uint8_t* p) { return static_cast<std::int16_t>(static_cast<std::uint16_t>(p[0] | (p[1] << 8))); }

std::uint32_t le32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

switches read_switches(const std::uint8_t* p) {
    static const std::int16_t resolutions[] = {75, 100, 150, 300, 600};
    switches s;
    s.inv = p[0] & 1;
    s.res = resolutions[((p[0] >> 1) & 7) % 5];
    s.printer_fails = (p[0] & 0x10) != 0;
    s.tone = (p[0] & 0x80) != 0;
    s.x = static_cast<std::int16_t>(s16(p + 1));
    s.y = static_cast<std::int16_t>(s16(p + 3));
    s.printer_room = std::size_t{p[5]} * 8;
    static const int compressions[] = {pcl_compress_auto, 2, 3, pcl_compress_auto};
    s.compression = compressions[(p[0] >> 5) & 3];

    if (p[6] == 0) return s;
    page_layout& l = s.layout;
    l.paper = &pcl_papers[(p[6] - 1) % pcl_paper_count];
    static const print_scaling scalings[] = {print_scaling::automatic, print_scaling::fit, print_scaling::fill,
                                             print_scaling::none};
    l.scaling = scalings[p[7] & 3];
    const int percent = 1 + p[8] * 999 / 255;
    if (((p[7] >> 2) & 3) == 1) l.fit_percent = percent;
    if (((p[7] >> 2) & 3) == 2) l.natural_percent = percent;
    static const print_anchor anchors[] = {
        print_anchor::center,    print_anchor::top,         print_anchor::bottom,
        print_anchor::left,      print_anchor::right,       print_anchor::top_left,
        print_anchor::top_right, print_anchor::bottom_left, print_anchor::bottom_right,
    };
    l.position = anchors[(p[7] >> 4) % 9];
    static const print_turn turns[] = {print_turn::automatic, print_turn::portrait, print_turn::landscape,
                                       print_turn::reverse_landscape, print_turn::reverse_portrait};
    l.turn = turns[(p[9] & 7) % 5];
    const int k = p[9] >> 3;
    l.ppi = k == 0 ? 0 : std::pow(10000.0, (k - 1) / 30.0);
    return s;
}

// ---- the printable area, worked out apart from the layout's code ----

// The page as the reader holds it in PCL orientation o: its size in inches,
// the margins in 1/300 inch (a quarter inch at the sheet's left and right
// edges, 0.2 inch at its top and bottom, turned with the page) and the
// logical page's inset from its left edge (pcl/paper.h).
struct page_area {
    double w, h;
    int left, top, right, bottom;
    int inset;
};

page_area area_of(const paper_size& p, int o) {
    const bool landscape = o == 1 || o == 3;
    const int side = 75, end = 60;
    page_area a{};
    a.w = (landscape ? p.height_pt : p.width_pt) / 72;
    a.h = (landscape ? p.width_pt : p.height_pt) / 72;
    a.left = a.right = landscape ? end : side;
    a.top = a.bottom = landscape ? side : end;
    a.inset = p.iso ? (landscape ? 59 : 71) : (landscape ? 60 : 75);
    return a;
}

// Where the settings put the box in orientation o, in dots of the
// resolution from the page's top-left corner, unrounded: the whole box and
// its part inside the area.
struct box_model {
    double bw, bh;              // the box's size
    double vx0, vy0, vx1, vy1;  // its visible part; empty when x1 ≤ x0 or y1 ≤ y0
    double shown(bool fill) const {
        const double v = std::max(0.0, vx1 - vx0) * std::max(0.0, vy1 - vy0);
        return fill ? v / (bw * bh) : v;
    }
};

box_model model_box(const switches& sw, int o, long w, long h, double ppi_x, double ppi_y) {
    const page_layout& l = sw.layout;
    const page_area a = area_of(*l.paper, o);
    const double ax = a.left / 300.0, ay = a.top / 300.0;
    const double aw = a.w - (a.left + a.right) / 300.0, ah = a.h - (a.top + a.bottom) / 300.0;
    const double nw = static_cast<double>(w) / ppi_x, nh = static_cast<double>(h) / ppi_y;
    const double fit = std::min(aw / nw, ah / nh), fill = std::max(aw / nw, ah / nh);
    double scale = 1;
    if (l.fit_percent) scale = fit * l.fit_percent / 100;
    else if (l.natural_percent) scale = l.natural_percent / 100.0;
    else if (l.scaling == print_scaling::fit) scale = fit;
    else if (l.scaling == print_scaling::fill) scale = fill;
    else if (l.scaling == print_scaling::automatic && (nw > aw || nh > ah)) scale = fit;
    const double bw = nw * scale, bh = nh * scale;
    double bx = ax + (aw - bw) / 2, by = ay + (ah - bh) / 2;
    switch (l.position) {
    case print_anchor::left: bx = ax; break;
    case print_anchor::right: bx = ax + aw - bw; break;
    case print_anchor::top: by = ay; break;
    case print_anchor::bottom: by = ay + ah - bh; break;
    case print_anchor::top_left: bx = ax, by = ay; break;
    case print_anchor::top_right: bx = ax + aw - bw, by = ay; break;
    case print_anchor::bottom_left: bx = ax, by = ay + ah - bh; break;
    case print_anchor::bottom_right: bx = ax + aw - bw, by = ay + ah - bh; break;
    case print_anchor::center: break;
    }
    bx += sw.x / 300.0;
    by += sw.y / 300.0;
    const double res = sw.res;
    return {bw * res,
            bh * res,
            std::max(bx, ax) * res,
            std::max(by, ay) * res,
            std::min(bx + bw, ax + aw) * res,
            std::min(by + bh, ay + ah) * res};
}

// ---- what the pages call for, worked out here from the raw bytes ----

enum class fate { header_short, header_invalid, skipped, no_palette, palette_unread, prints };

struct page_model {
    fate what = fate::header_short;
    long start = 0, end = -1;  // where the page lies in the file; end -1: at its end
    int kind = 0;              // 1 mono, 4 16-colour, 8 256-colour, -1 tone, 0 unsupported
    long width = 0, height = 0, bpl = 0;
    std::size_t rows = 0, row_len = 0;  // rows printed and the data bytes of each
    long dots = 0;                      // dots of each row; bits past them are 0
    std::size_t decoded = 0, past_data = 0;
    int hdpi = 0, vdpi = 0;
    page_plan plan;  // with a layout
    double ppi_x = 0, ppi_y = 0;
};

// The printer data as a script: commands that must come exactly, and runs
// of rows whose count, length and padding are known.
struct segment {
    std::string text;
    std::size_t rows = 0, len = 0;
    long dots = 0;
    bool raster = false;
};

struct job_model {
    bool laid_out = false, dcx = false;
    bool begun = false;             // a sheet was begun
    std::vector<page_model> pages;  // the pages the job comes to, the last perhaps the one that stops it
    std::string msg;                // the failure that ends the job; empty: it returns
    int printed = 0, skipped = 0;
    std::vector<segment> script;
    std::size_t total = 0;  // printer bytes of the whole job
    std::string console;
    std::size_t decoded = 0, rows = 0, setup = 0;  // the costs that may pass an input over
    // Run B's stream: 0xFF from ff_from on, when ff_tail; at most past_end of it.
    bool ff_tail = false;
    long ff_from = 0;
    std::size_t past_end = 0;
    std::size_t heap = 0;  // the job's peak heap may not exceed this
};

std::string transfer(std::size_t n) { return "\x1b*b" + std::to_string(n) + "W"; }
const std::string end_raster = "\x1b*rB";
const std::string reset = std::string(1, pcl_esc) + "E";

std::string start_commands(int x, int y, int res) {
    return "\x1b*p" + std::to_string(x) + "x" + std::to_string(y) + "Y\x1b*t" + std::to_string(res) + "R\x1b*r1A";
}

void add_text(job_model& m, const std::string& t) {
    if (!m.script.empty() && !m.script.back().raster) m.script.back().text += t;
    else m.script.push_back({t});
    m.total += t.size();
}

void add_rows(job_model& m, std::size_t rows, std::size_t len, long dots) {
    if (rows == 0) return;
    m.script.push_back({"", rows, len, dots, true});
    m.total += rows * (transfer(len).size() + len);
}

// The pages of the file: a DCX file's table when the job is laid out,
// else the one image. False when the table lists none.
bool find_pages(const std::uint8_t* f, std::size_t n, job_model& m) {
    m.dcx = m.laid_out && n >= 4 && le32(f) == 987654321;
    if (!m.dcx) {
        m.pages.push_back({});
        m.ff_tail = n >= pcx_header_size;
        m.ff_from = static_cast<long>(n);
        return true;
    }
    // Up to 1023 offsets, ending at a 0; a table the file does not hold
    // whole ends where the file does. Run B's 0xFF would read on as pages
    // there, so its stream then ends like a file.
    std::size_t at = 4;
    bool ended = false;
    while (m.pages.size() < dcx_max_pages && at + 4 <= n) {
        const std::uint32_t v = le32(f + at);
        at += 4;
        if (v == 0) {
            ended = true;
            break;
        }
        page_model p;
        p.start = static_cast<long>(v);
        m.pages.push_back(p);
    }
    ended = ended || m.pages.size() == dcx_max_pages;
    // Each page ends where the nearest page after it begins, or at the
    // file's end; run B's 0xFF begins past every page.
    m.ff_from = static_cast<long>(n);
    for (page_model& p : m.pages) {
        long end = static_cast<long>(n);
        for (const page_model& q : m.pages)
            if (q.start > p.start && q.start < end) end = q.start;
        p.end = std::max(end, p.start);
        m.ff_from = std::max(m.ff_from, p.end);
    }
    m.ff_tail = ended;
    return !m.pages.empty();
}

// Tone printing: the type word of each layout it reads.
const char* tone_type_of(int bpp, int nplanes) {
    struct tone_layout {
        int bpp, nplanes;
        const char* type;
    };
    constexpr tone_layout tone_layouts[] = {
        {1, 1, "monochrome..."}, {1, 2, "4 color..."},      {1, 3, "8 color..."},
        {1, 4, "16 color..."},   {2, 1, "4 color..."},      {4, 1, "16 color..."},
        {8, 1, "256 color..."},  {8, 3, "24-bit color..."}, {8, 4, "32-bit color..."},
    };
    for (const auto& t : tone_layouts)
        if (t.bpp == bpp && t.nplanes == nplanes) return t.type;
    return nullptr;
}

// The page's header, at f + p.start, passed the checks the entry makes:
// the page's layout, what it prints and how.
void model_page(const std::uint8_t* file, std::size_t n, const switches& sw, job_model& m, page_model& p) {
    const std::uint8_t* f = file + p.start;
    const int bpp = f[3];
    const int nplanes = f[65];
    p.width = long{s16(f + 8)} - s16(f + 4) + 1;
    p.height = long{s16(f + 10)} - s16(f + 6) + 1;
    p.bpl = s16(f + 66);
    p.hdpi = s16(f + 12);
    p.vdpi = s16(f + 14);
    const char* type = nullptr;
    if (sw.tone) {
        type = tone_type_of(bpp, nplanes);
        if (type) p.kind = -1;
    } else if (nplanes == 1 && bpp == 1) {
        p.kind = 1, type = "monochrome...";
    } else if (nplanes == 4 && bpp != 8) {
        p.kind = 4, type = "16 color...";
    } else if (nplanes == 1 && bpp == 8) {
        p.kind = 8, type = "256 color...";
    }
    if (p.kind != 0) {
        const long line_pixels = p.kind == -1 ? p.bpl * 8 / bpp : p.kind == 8 ? p.bpl : p.bpl * 8;
        if (p.width < 1 || p.height < 1 || p.bpl < 1 || p.width > line_pixels) {
            p.what = fate::header_invalid;
            return;
        }
    }
    const std::string words = std::to_string(p.width) + " W x " + std::to_string(p.height) + " H, " +
                              std::to_string(p.bpl) + " bytes/line, " +
                              (type ? type : "Unsupported image type, skipping print!");
    m.console += "\nPrinting '" + std::string(file_name) + "'...";
    if (p.kind == 0) {
        p.what = fate::skipped;
        ++m.skipped;
        if (m.laid_out) {
            // No sheet for it.
            m.console += words;
        } else {
            add_text(m, start_commands(sw.x, sw.y, sw.res));
            m.console += words;
            add_text(m, end_raster);
        }
        return;
    }

    if (m.laid_out) {
        // What the layout says: the library's plan, held against the model
        // once the job has run.
        const pcx_header h = decode_pcx_header(f);
        natural_resolution(sw.layout, h, p.ppi_x, p.ppi_y);
        print_settings s;
        s.resolution = sw.res;
        s.x_origin = sw.x;
        s.y_origin = sw.y;
        s.layout = sw.layout;
        p.plan = plan_page(s, static_cast<int>(p.width), static_cast<int>(p.height), p.ppi_x, p.ppi_y);
        // The first sheet opens the job: a reset and the paper; each one
        // after it follows a form feed.
        add_text(m, m.begun ? "\f" : reset + "\x1b&l" + std::to_string(sw.layout.paper->pcl) + "A");
        m.begun = true;
        // Above 300 dpi the cursor counts the printer's own dots.
        const std::string unit = sw.res > 300 ? "\x1b&u" + std::to_string(sw.res) + "D" : "";
        add_text(m, "\x1b&l" + std::to_string(p.plan.orientation) + "O\x1b&l0E" + unit + "\x1b*r0F" +
                        start_commands(p.plan.cursor_x, p.plan.cursor_y, sw.res));
    } else {
        add_text(m, start_commands(sw.x, sw.y, sw.res));
    }
    m.console += words;

    // The 256-colour palette: the 768 bytes (and the marker before them)
    // that end the page.
    const long size = static_cast<long>(n);
    const long end = p.end < 0 ? size : p.end;
    if (p.kind == 8) {
        if (end - p.start < pcx_palette_size) {
            p.what = fate::no_palette;
            m.msg = "Error seeking to palette";
            add_text(m, end_raster);
            return;
        }
        if (end > size) {
            p.what = fate::palette_unread;
            m.msg = "Error reading palette";
            add_text(m, end_raster);
            return;
        }
    }

    p.what = fate::prints;
    ++m.printed;
    const auto bpl = static_cast<std::size_t>(p.bpl);
    if (m.laid_out) {
        const long vis_w = p.plan.vis_x1 - p.plan.vis_x0;
        p.rows = static_cast<std::size_t>(p.plan.vis_y1 - p.plan.vis_y0);
        p.row_len = static_cast<std::size_t>((vis_w + 7) / 8);
        p.dots = vis_w;
    } else {
        p.rows = static_cast<std::size_t>(p.height);
        p.row_len = p.kind == 1 ? bpl : static_cast<std::size_t>((p.width + 7) / 8);
        p.dots = p.width;
    }
    add_rows(m, p.rows, p.row_len, p.dots);
    add_text(m, end_raster);
    p.decoded = static_cast<std::size_t>(p.height) * bpl *
                static_cast<std::size_t>(p.kind == 4    ? 4
                                         : p.kind == -1 ? nplanes
                                                        : 1);
    // Past the data every run is 63 × 0xFF from two bytes; the value byte of
    // a run whose code byte was the file's last adds one; a file of encoding
    // 0 holds no runs, so each 0xFF there is one byte.
    p.past_data = f[2] == 0 ? p.decoded : 1 + 2 * ((p.decoded + 62) / 63);
}

// The heap a page may take beyond the fixed part, none of it growing with
// the image's height or the scale: the routine's line buffers and the
// stage's image row (up to 8 greys a byte of a line) in 16 bytes a byte of
// the line. Laid out, for each printer byte of a row its gather, the row
// and the coder's copies (32), and for each printed row, in tone, its tap
// down (64); then in tone, for each dot across its tap (three times its 20
// bytes while the taps grow), weights, scaled rows and sums (96); else for
// each dot its pixel (4), and for each printer byte, up to 1024 of them, a
// dot table of 768 bytes and its key of 8 (three times that while they
// grow).
std::size_t page_heap(const job_model& m, const page_model& p) {
    std::size_t b = 16 * static_cast<std::size_t>(std::max(0L, p.bpl));
    if (!m.laid_out) return b;
    const auto vis_w = static_cast<std::size_t>(p.dots);
    b += 32 * p.row_len;
    if (p.kind == -1) b += 64 * p.rows + 96 * vis_w;
    else b += 4 * vis_w + 3 * 776 * std::min<std::size_t>(p.row_len, 1024);
    return b;
}

job_model make_model(const std::uint8_t* f, std::size_t n, const switches& sw) {
    job_model m;
    m.laid_out = sw.layout.paper != nullptr;
    m.heap = heap_fixed;
    if (!find_pages(f, n, m)) {
        m.msg = "Error reading PCX header";
        return m;
    }
    std::size_t most = 0;  // the largest page's heap
    for (std::size_t i = 0; i < m.pages.size(); ++i) {
        page_model& p = m.pages[i];
        const long size = static_cast<long>(n);
        const bool room = p.end < 0 || p.end - p.start >= pcx_header_size;
        if (!room || p.start + pcx_header_size > size) {
            p.what = fate::header_short;
            m.msg = "Error reading PCX header";
        } else {
            model_page(f, n, sw, m, p);
            if (p.what == fate::header_invalid) m.msg = "Invalid PCX header";
        }
        m.decoded += p.decoded;
        m.past_end += p.past_data + read_ahead;
        m.rows += p.rows * (p.row_len + 8);
        m.setup += 256 + 768 * std::min<std::size_t>(p.row_len, 1024);
        most = std::max(most, page_heap(m, p));
        if (!m.msg.empty()) {
            m.pages.resize(i + 1);
            break;
        }
    }
    // A sheet begun is ended with a reset, also when the job fails.
    if (m.begun) add_text(m, reset);
    m.heap += most;
    return m;
}

// ---- heap watch: the job's own allocations while it runs ----

struct heap_watch {
    bool on = false;
    std::size_t live = 0, peak = 0;
    static constexpr int slots = 64;
    int used = 0;
    const volatile void* ptr[slots] = {};
    std::size_t size[slots] = {};
} heap;

[[maybe_unused]] void on_malloc(const volatile void* p, std::size_t n) {
    if (!heap.on) return;
    for (int i = 0; i < heap_watch::slots; ++i) {
        if (heap.ptr[i]) continue;
        heap.ptr[i] = p;
        heap.size[i] = n;
        ++heap.used;
        heap.live += n;
        if (heap.live > heap.peak) heap.peak = heap.live;
        return;
    }
    broken("the job holds more than 64 heap blocks at once");
}

[[maybe_unused]] void on_free(const volatile void* p) {
    if (!p || heap.used == 0) return;
    for (int i = 0; i < heap_watch::slots; ++i) {
        if (heap.ptr[i] != p) continue;
        heap.ptr[i] = nullptr;
        heap.live -= heap.size[i];
        --heap.used;
        return;
    }
}

// The harness's own work inside stream callbacks is not the job's.
struct harness_scope {
    bool was = heap.on;
    harness_scope() { heap.on = false; }
    ~harness_scope() { heap.on = was; }
};

// ---- the image stream ----

struct image_src {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t pos = 0;
    // Run B: 0xFF from ff_from on, each byte counted; before it, past the
    // data, the stream ends as a file does.
    bool ff_tail = false;
    std::size_t ff_from = 0;
    std::size_t past_end = 0, past_end_limit = 0;
};

ssize_t image_read(void* c, char* buf, std::size_t n) {
    harness_scope hs;
    auto* s = static_cast<image_src*>(c);
    std::size_t got = 0;
    if (s->pos < s->size) {
        got = std::min(n, s->size - s->pos);
        std::memcpy(buf, s->data + s->pos, got);
    } else if (s->ff_tail && s->pos >= s->ff_from) {
        s->past_end += n;
        if (s->past_end > s->past_end_limit) broken("the run reader reads past what the image can need");
        std::memset(buf, 0xFF, n);
        got = n;
    }
    s->pos += got;
    return static_cast<ssize_t>(got);
}

int image_seek(void* c, off64_t* off, int whence) {
    auto* s = static_cast<image_src*>(c);
    long long base = whence == SEEK_SET   ? 0
                     : whence == SEEK_CUR ? static_cast<long long>(s->pos)
                                          : static_cast<long long>(s->size);
    long long to = base + *off;
    if (to < 0) return -1;
    s->pos = static_cast<std::size_t>(to);
    *off = to;
    return 0;
}

// ---- the printer and the console ----

struct sink {
    std::string got;
    std::size_t room = SIZE_MAX;  // bytes taken before refusing
    std::size_t cap = SIZE_MAX;   // more than this is a fault of the job
    const char* too_much;
    bool refused = false;
};

ssize_t sink_write(void* c, const char* buf, std::size_t n) {
    harness_scope hs;
    auto* s = static_cast<sink*>(c);
    std::size_t take = std::min(n, s->room - std::min(s->room, s->got.size()));
    if (s->got.size() + take > s->cap) broken(s->too_much);
    s->got.append(buf, take);
    if (take < n) s->refused = true;
    // A short count marks the stream's error; -1 then ends the retry loop.
    return take == 0 && n > 0 ? -1 : static_cast<ssize_t>(take);
}

struct outcome {
    bool returned = false;
    print_result result;
    std::string msg;
    std::string printer;
    std::string console;
    bool refused = false;
    std::size_t peak = 0;
};

outcome run_job(const std::uint8_t* f, std::size_t n, const switches& sw, const job_model& m, bool run_b,
                int compression = 0) {
    print_settings s;
    s.compression = compression;
    s.invert = sw.inv != 0;
    s.tone = sw.tone;
    s.resolution = sw.res;
    s.x_origin = sw.x;
    s.y_origin = sw.y;
    s.layout = sw.layout;

    image_src src{f, n};
    src.ff_tail = run_b && m.ff_tail;
    src.ff_from = static_cast<std::size_t>(m.ff_from);
    src.past_end_limit = m.past_end;
    static char pcx_buf[image_buffer], prt_buf[256];
    std::FILE* image = fopencookie(&src, "rb", cookie_io_functions_t{image_read, nullptr, image_seek, nullptr});
    std::setvbuf(image, pcx_buf, _IOFBF, sizeof pcx_buf);

    sink printer;
    printer.too_much = "the printer receives more than the image calls for";
    std::string console;
    // A forced mode may cost up to an eighth more than plain rows.
    if (run_b) printer.cap = compression ? 2 * m.total + 64 : m.total;
    else if (sw.printer_fails) printer.room = sw.printer_room;
    printer.got.reserve(m.total);
    // The console has a line or so a page to say.
    const std::size_t console_cap = 4096 + 256 * m.pages.size();
    console.reserve(console_cap);
    // A small printer buffer makes a refusing printer show up inside the job.
    std::FILE* prt = fopencookie(&printer, "wb", cookie_io_functions_t{nullptr, sink_write, nullptr, nullptr});
    std::setvbuf(prt, prt_buf, _IOFBF, sizeof prt_buf);
    // The console words as the command line writes them; the harness's own
    // strings are not the job's memory.
    print_progress words;
    words.header = [&console](const image_info&) {
        harness_scope hs;
        console += progress_header_text(file_name);
    };
    words.raster = [&console](const image_info& info) {
        harness_scope hs;
        console += progress_raster_text(info);
    };

    outcome o;
    heap = heap_watch{};
    heap.on = true;
    try {
        o.result = print_image(s, image, stdio_output(prt), words);
        o.returned = true;
    } catch (const fatal_error& e) {
        heap.on = false;
        o.msg = e.msg;
    }
    heap.on = false;
    o.peak = heap.peak;

    // As the command line does after a failure: close both streams, flushing
    // what the printer still has buffered.
    std::fclose(image);
    std::fclose(prt);
    expect(console.size() <= console_cap, "the console receives more than the job has to say");
    o.printer = std::move(printer.got);
    o.console = std::move(console);
    o.refused = printer.refused;
    return o;
}

// ---- the printer data ----

// Bits beyond the width must be 0: whole bytes past it and the low bits of
// the byte that holds the last dot.
bool padding_clear(const std::string& d, std::size_t at, std::size_t len, long width) {
    for (std::size_t j = 0; j < len; ++j) {
        const long first = static_cast<long>(j) * 8;
        const long inside = width - first;
        const int keep = inside >= 8 ? 0xFF : inside <= 0 ? 0 : 0xFF ^ (0xFF >> inside);
        if (static_cast<std::uint8_t>(d[at + j]) & ~keep & 0xFF) return false;
    }
    return true;
}

// Reads the printer data against the script; null when it is exactly that,
// else what differs.
const char* read_script(const std::string& d, const job_model& m) {
    std::size_t i = 0;
    for (const segment& s : m.script) {
        if (!s.raster) {
            if (d.compare(i, s.text.size(), s.text) == 0) {
                i += s.text.size();
                continue;
            }
            if (i == 0) return "the printer data does not begin with the job's start commands";
            if (d.compare(i, 3, "\x1b*b") == 0) return "more rows than the image height or the layout's visible part";
            return "the printer data differs from the commands around the rows";
        }
        for (std::size_t r = 0; r < s.rows; ++r) {
            if (d.compare(i, 3, "\x1b*b") != 0) return "fewer rows than the image height or the layout's visible part";
            std::size_t j = i + 3;
            std::size_t n = 0;
            while (j < d.size() && d[j] >= '0' && d[j] <= '9' && j - i < 10)
                n = n * 10 + static_cast<std::size_t>(d[j++] - '0');
            if (j == d.size()) return "a transfer command is cut short";
            if (d[j] != 'W' || j == i + 3 || (d[i + 3] == '0' && j > i + 4))
                return "the printer data holds something other than start, rows and end raster";
            if (d.size() - (j + 1) < n) return "a transfer command is cut short";
            if (n != s.len) return "a transfer count differs from the row length";
            if (!padding_clear(d, j + 1, n, s.dots)) return "a dot is sent beyond the row's width";
            i = j + 1 + n;
        }
    }
    if (i != d.size()) return "the printer data holds more than the job calls for";
    return nullptr;
}

// Pixels per inch, as the layout's rules give them: the setting, or the
// header's where it could be the image's own rather than its pixel size,
// or 100.
void natural_ppi(const switches& sw, const page_model& p, double& ppi_x, double& ppi_y) {
    auto plausible = [](int dpi) { return dpi >= 36 && dpi <= 4800; };
    ppi_x = ppi_y = 100;
    if (sw.layout.ppi > 0) ppi_x = ppi_y = sw.layout.ppi;
    else if (plausible(p.hdpi) && plausible(p.vdpi) && !(p.hdpi == p.width && p.vdpi == p.height))
        ppi_x = p.hdpi, ppi_y = p.vdpi;
}

// A laid-out page that printed, once its commands and rows were found as
// its plan has them: its rows inside the printable area of its paper and
// orientation, and where the model puts the box, to the rounding of a dot
// and of the cursor's unit.
void check_laid_out_page(const switches& sw, const page_model& p) {
    const page_plan& plan = p.plan;
    const page_layout& l = sw.layout;
    static const int codes[] = {-1, 0, 1, 3, 2};  // the PCL orientation of each turn asked for
    const int asked = codes[static_cast<int>(l.turn)];
    if (asked >= 0) expect(plan.orientation == asked, "the page is not turned as asked");
    else expect(plan.orientation == 0 || plan.orientation == 1, "a page turned on its own is upside down");

    double ppi_x, ppi_y;
    natural_ppi(sw, p, ppi_x, ppi_y);
    expect(ppi_x == p.ppi_x && ppi_y == p.ppi_y, "the natural size is not at the setting's or the header's resolution");

    const long vis_w = p.dots;
    const auto vis_h = static_cast<long>(p.rows);
    const int res = sw.res;
    const page_area a = area_of(*l.paper, plan.orientation);
    // The cursor sent, in its units (1/300 inch, or the dots above 300 dpi)
    // from the page's left and top edges, and the rows from there.
    const long u = std::max(300, res);
    expect(plan.units == u, "the cursor's unit is not the one sent");
    const long left = plan.cursor_x + a.inset * u / 300, top = plan.cursor_y;
    expect(left * 300 >= a.left * u && top * 300 >= a.top * u, "a page's rows begin outside its printable area");
    const double du = static_cast<double>(u);
    expect(static_cast<double>(left) / du + static_cast<double>(vis_w) / res <= a.w - a.right / 300.0 + 1e-9,
           "a page's rows reach past the right of its printable area");
    expect(static_cast<double>(top) / du + static_cast<double>(vis_h) / res <= a.h - a.bottom / 300.0 + 1e-9,
           "a page's rows reach below its printable area");
    expect(left * res == plan.vis_x0 * u && top * res == plan.vis_y0 * u,
           "the cursor is not at the first dot of the page's rows");

    const int unit = res > 300 ? res / 300 : 1;
    const double tol = unit + 2;
    const box_model b = model_box(sw, plan.orientation, p.width, p.height, ppi_x, ppi_y);
    if (vis_h == 0) {
        expect(b.vx1 - b.vx0 <= tol || b.vy1 - b.vy0 <= tol, "a page prints nothing where its box shows");
    } else {
        const double x0 = static_cast<double>(plan.vis_x0), y0 = static_cast<double>(plan.vis_y0);
        expect(std::fabs(x0 - b.vx0) <= tol && std::fabs(x0 + static_cast<double>(vis_w) - b.vx1) <= tol &&
                   std::fabs(y0 - b.vy0) <= tol && std::fabs(y0 + static_cast<double>(vis_h) - b.vy1) <= tol,
               "a page's rows are not where the settings put its box");
    }
    if (asked < 0) {
        // Its own orientation: the one that shows the image larger (for
        // fill, more of it), to what the rounding of the edges can change.
        const bool fill = l.scaling == print_scaling::fill && !l.fit_percent && !l.natural_percent;
        const box_model other = model_box(sw, 1 - plan.orientation, p.width, p.height, ppi_x, ppi_y);
        auto extent = [](const box_model& m) { return std::max(0.0, m.vx1 - m.vx0) + std::max(0.0, m.vy1 - m.vy0); };
        double slack = 2 * tol * (std::max(extent(b), extent(other)) + 2 * tol);
        if (fill) slack = slack / std::min(b.bw * b.bh, other.bw * other.bh) + 1e-9;
        expect(other.shown(fill) - b.shown(fill) <= slack, "the orientation chosen shows less of the image");
    }
}

// The rasters of the printer data, in order: each one's rows.
std::vector<std::vector<testpcl::bytes>> rasters(const std::string& d) {
    std::vector<std::vector<testpcl::bytes>> all;
    std::string rest = d;
    for (;;) {
        testpcl::job j = testpcl::parse(rest);
        if (!j.ended) return all;
        all.push_back(std::move(j.rows));
        rest = std::move(j.after_end);
    }
}

// The dots of a monochrome page as its image gives them, decoded apart from
// the job (what lies past the page reads as 0xFF): each row the line, each
// byte complemented with -i; laid out, each dot the image pixel nearest its
// place in the box, across and down.
void check_mono_dots(const std::uint8_t* f, std::size_t n, const switches& sw, const job_model& m, const page_model& p,
                     const std::vector<testpcl::bytes>& rows) {
    const auto start = static_cast<std::size_t>(p.start);
    const std::size_t end = p.end < 0 ? n : std::min(n, static_cast<std::size_t>(p.end));
    const testpcxdec::picture pic = testpcxdec::decode(testpcl::bytes(f + start, f + end));
    const auto bpl = static_cast<std::size_t>(pic.bytes_per_line);
    const unsigned flip = sw.inv ? 0xFFu : 0u;
    const long w = p.width, h = p.height;
    testpcl::bytes want(p.row_len);
    for (std::size_t r = 0; r < rows.size(); ++r) {
        std::fill(want.begin(), want.end(), 0);
        if (!m.laid_out) {
            const std::uint8_t* line = pic.data.data() + r * bpl;
            for (std::size_t i = 0; i < bpl; ++i) want[i] = static_cast<std::uint8_t>(line[i] ^ flip);
            for (long x = w; x < static_cast<long>(8 * bpl); ++x)
                want[static_cast<std::size_t>(x / 8)] &= static_cast<std::uint8_t>(~(0x80u >> (x % 8)));
        } else {
            const page_plan& plan = p.plan;
            const long down = plan.vis_y0 + static_cast<long>(r) - plan.box_y;
            const long sy = std::min((2 * down + 1) * h / (2 * plan.box_h), h - 1);
            const std::uint8_t* line = pic.data.data() + static_cast<std::size_t>(sy) * bpl;
            for (long i = 0; i < p.dots; ++i) {
                const long across = plan.vis_x0 + i - plan.box_x;
                const long sx = std::min((2 * across + 1) * w / (2 * plan.box_w), w - 1);
                const bool dot = testpcxdec::bit(line, static_cast<int>(sx)) != (flip != 0);
                if (dot) want[static_cast<std::size_t>(i / 8)] |= static_cast<std::uint8_t>(0x80u >> (i % 8));
            }
        }
        expect(rows[r] == want, "a monochrome row prints other dots than the image holds at its place");
    }
}

void check_run_b(const outcome& b, const job_model& m, const switches& sw, const std::uint8_t* f, std::size_t n) {
    expect(b.peak <= m.heap, "the job's memory grows beyond a few rows of the image and the page");
    if (b.msg != m.msg) {
        std::fprintf(stderr, "the job ended with '%s' where its pages call for '%s'\n", b.msg.c_str(), m.msg.c_str());
        broken("the job ends otherwise than its pages call for");
    }
    expect(b.returned == m.msg.empty(), "the job fails without a message");
    expect(b.console == m.console, "the progress text differs from the headers'");
    if (const char* what = read_script(b.printer, m)) broken(what);
    if (b.returned)
        expect(b.result.pages == m.printed && b.result.skipped == m.skipped,
               "the job counts other pages than it printed or passed over");
    if (m.laid_out)
        for (const page_model& p : m.pages)
            if (p.what == fate::prints) check_laid_out_page(sw, p);

    // Each page that reached its start commands has a raster, in order.
    const auto all = rasters(b.printer);
    std::size_t k = 0;
    for (const page_model& p : m.pages) {
        const bool raster = p.what == fate::prints || p.what == fate::no_palette || p.what == fate::palette_unread ||
                            (p.what == fate::skipped && !m.laid_out);
        if (!raster) continue;
        expect(k < all.size(), "a page that started lacks its raster");
        if (p.what == fate::prints && p.kind == 1) check_mono_dots(f, n, sw, m, p, all[k]);
        ++k;
    }
}

bool is_write_error(const std::string& msg) {
    return msg == "Error writing to printer" || msg == "Error in initializing printer (init_prt)";
}

void check_run_a(const outcome& a, const outcome& b, const switches& sw) {
    const bool same = a.returned == b.returned && a.result.pages == b.result.pages &&
                      a.result.skipped == b.result.skipped && a.msg == b.msg && a.printer == b.printer &&
                      a.console == b.console;
    if (!sw.printer_fails || b.printer.size() <= sw.printer_room) {
        expect(same, "the job differs from the one whose missing bytes were 0xFF");
        return;
    }
    expect(a.printer.size() <= sw.printer_room && b.printer.compare(0, a.printer.size(), a.printer) == 0,
           "a refusing printer received other bytes than a willing one");
    if (!b.returned) {
        expect(!a.returned && (a.msg == b.msg || is_write_error(a.msg)),
               "a refusing printer changes the job's own error");
        return;
    }
    expect(a.refused, "the printer was never refused bytes it could not take");
    expect(!a.returned && is_write_error(a.msg), "a printer that refused bytes is reported as success");
}

// Compressed rows, page by page: each raster read back as a printer decodes
// it gives the plain raster's dots, behind the same commands.
void check_run_c(const outcome& c, const outcome& b, const switches& sw) {
    expect(c.returned == b.returned && c.result.pages == b.result.pages && c.result.skipped == b.result.skipped &&
               c.msg == b.msg && c.console == b.console,
           "compressed rows change the job's outcome or console text");
    if (b.printer.find("\x1b*b") == std::string::npos) {
        expect(c.printer == b.printer, "a job that prints no rows sends other bytes when compressed");
        return;
    }
    std::string plain = b.printer, packed = c.printer;
    for (;;) {
        const testpcl::job p = testpcl::parse(plain);
        if (!p.ended) {
            expect(packed == plain, "compressed rows change what follows the last raster");
            break;
        }
        const testpcl::decoded d = testpcl::decode(packed);
        expect(d.problem.empty() && d.ended, "compressed rows do not read back as PCL");
        expect(d.start == p.start, "compressed rows change the commands before a raster");
        expect(d.rows == testpcl::dots_of(p.rows), "compressed rows print other dots");
        expect(d.end_mode == 0 && d.idle_modes == 0, "a mode is left set, or set for no row");
        plain = p.after_end;
        packed = d.after_end;
    }
    if (sw.compression == pcl_compress_auto)
        expect(c.printer.size() <= b.printer.size(), "the smallest mode per row sends more than plain rows");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
#ifdef DOTJOB_HEAP_WATCH
    expect(__sanitizer_install_malloc_and_free_hooks(on_malloc, on_free) != 0, "cannot watch the heap");
#endif
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < prefix_size) return -1;
    const switches sw = read_switches(data);
    const std::uint8_t* f = data + prefix_size;
    const std::size_t n = size - prefix_size;
    const job_model m = make_model(f, n, sw);
    if (m.decoded > max_decoded || (m.laid_out && (m.rows > max_rows || m.setup > max_setup))) return -1;

    const outcome b = run_job(f, n, sw, m, true);
    check_run_b(b, m, sw, f, n);
    const outcome a = run_job(f, n, sw, m, false);
    check_run_a(a, b, sw);
    const outcome c = run_job(f, n, sw, m, true, sw.compression);
    check_run_c(c, b, sw);
    return 0;
}
