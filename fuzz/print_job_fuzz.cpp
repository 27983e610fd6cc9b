// libFuzzer target: the whole print job in process, on an image file and a
// printer that live in memory, with the printer data checked afterwards.
//
// Input: six bytes of switches, then the PCX file.
//   byte 0   bit 0 invert; bits 1–3 resolution (75, 100, 150, 300, 600,
//            modulo 5); bit 4 the printer refuses every byte after the
//            first 8 × byte 5; bits 5–6 the compression of run C (the
//            smallest mode per row, mode 2, mode 3, the smallest); bit 7
//            tone printing (-g)
//   1–2, 3–4 x and y origin in PCL units, signed 16-bit little-endian
//
// Every input runs the job twice. Run B reads the image through a stream
// that yields 0xFF for ever past the data, counting what it hands out, and
// prints on a printer that takes everything: its data must be exactly what
// the header calls for, and it must neither read nor allocate beyond what
// the image needs. Run A reads through a stream that ends like a file and
// prints on the printer the switches chose: with a willing printer it must
// match run B byte for byte (the end-of-file rule), with a refusing one it
// may never end as a success once a byte was refused. Run C is run B with
// compressed rows: read back as a printer decodes them, they must give run
// B's dots, with its console text and outcome.
// The heap is watched where the sanitizer runtime offers malloc hooks (the
// libFuzzer build); the plain replay of fuzz/regressions checks the rest.
#if defined(__clang__)
#if __has_feature(address_sanitizer)
#define DOTJOB_HEAP_WATCH 1
#include <sanitizer/allocator_interface.h>
#endif
#endif

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/types.h>

#include "paths/print.h"
#include "pcl/pcl.h"
#include "pcl_reader.h"
#include "pcx/pcx.h"

namespace {

[[noreturn]] void broken(const char* what) {
    std::fprintf(stderr, "print job invariant broken: %s\n", what);
    std::fflush(stderr);
    __builtin_trap();
}

void expect(bool ok, const char* what) {
    if (!ok) broken(what);
}

// Beyond this many decoded bytes an image is skipped: a 128-byte header can
// ask for 65536 rows of four 32767-byte planes, which would take minutes
// to print and teach the fuzzer nothing a smaller image does not.
constexpr std::size_t max_decoded = std::size_t{1} << 20;

// The job may hold its read-ahead and output blocks, one row's worth of
// buffers (16 bytes per byte of a line at most) and tables of a fixed size;
// an image larger than this slack shows whether its memory grows with the
// image instead.
constexpr std::size_t heap_slack = std::size_t{pcx_block_size} + sink_block_size + (std::size_t{1} << 17);

constexpr std::size_t image_buffer = 4096;

// What a run reader that reads the stream in blocks, and the stream's own
// buffer, may take beyond the runs the job uses.
constexpr std::size_t read_ahead = (std::size_t{1} << 16) + image_buffer;

constexpr std::size_t prefix_size = 6;
const char* const file_name = "fuzz.pcx";

struct switches {
    int inv = 0;
    std::int16_t res = 100;
    std::int16_t x = 0, y = 0;
    bool printer_fails = false;
    std::size_t printer_room = 0;
    int compression = pcl_compress_auto;  // run C's
    bool tone = false;
};

int s16(const std::uint8_t* p) { return static_cast<std::int16_t>(static_cast<std::uint16_t>(p[0] | (p[1] << 8))); }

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
    return s;
}

// ---- what the header calls for, worked out here from the raw bytes ----

enum class fate { header_short, header_invalid, unsupported, no_palette, prints };

struct plan {
    fate what = fate::header_short;
    int kind = 0;  // 1 mono, 4 16-colour, 8 256-colour, -1 tone, 0 unsupported
    long width = 0, height = 0, bpl = 0;
    std::size_t row_len = 0;  // data bytes after each transfer command
    std::size_t decoded = 0;  // decoded bytes the image needs
    std::string start;
    std::string console;                // the console words of a job that gets past the header
    std::size_t total = 0;              // printer bytes of the whole job
    std::size_t past_end = read_ahead;  // most bytes the run reader may take past the data
};

std::string transfer(std::size_t n) { return "\x1b*b" + std::to_string(n) + "W"; }
const std::string end_raster = "\x1b*rB";

plan make_plan(const std::uint8_t* f, std::size_t n, const switches& sw) {
    plan p;
    if (n < 128) return p;
    const int bpp = f[3];
    const int nplanes = f[65];
    p.width = long{s16(f + 8)} - s16(f + 4) + 1;
    p.height = long{s16(f + 10)} - s16(f + 6) + 1;
    p.bpl = s16(f + 66);
    // Tone printing: the type word of each layout it reads, and the pixels
    // a line of it holds.
    struct tone_layout {
        int bpp, nplanes;
        const char* type;
    };
    constexpr tone_layout tone_layouts[] = {
        {1, 1, "monochrome..."}, {1, 2, "4 color..."},      {1, 3, "8 color..."},
        {1, 4, "16 color..."},   {2, 1, "4 color..."},      {4, 1, "16 color..."},
        {8, 1, "256 color..."},  {8, 3, "24-bit color..."}, {8, 4, "32-bit color..."},
    };
    const char* tone_type = nullptr;
    if (sw.tone) {
        for (const auto& t : tone_layouts)
            if (t.bpp == bpp && t.nplanes == nplanes) tone_type = t.type;
        if (tone_type) p.kind = -1;
    } else if (nplanes == 1 && bpp == 1) {
        p.kind = 1;
    } else if (nplanes == 4 && bpp != 8) {
        p.kind = 4;
    } else if (nplanes == 1 && bpp == 8) {
        p.kind = 8;
    }

    p.start =
        "\x1b*p" + std::to_string(sw.x) + "x" + std::to_string(sw.y) + "Y\x1b*t" + std::to_string(sw.res) + "R\x1b*r1A";
    if (p.kind != 0) {
        const long line_pixels = p.kind == -1 ? p.bpl * 8 / bpp : p.kind == 8 ? p.bpl : p.bpl * 8;
        if (p.width < 1 || p.height < 1 || p.bpl < 1 || p.width > line_pixels) {
            p.what = fate::header_invalid;
            return p;
        }
    }
    p.console = "\nPrinting '" + std::string(file_name) + "'..." + std::to_string(p.width) + " W x " +
                std::to_string(p.height) + " H, " + std::to_string(p.bpl) + " bytes/line, ";
    switch (p.kind) {
    case 0:
        p.what = fate::unsupported;
        p.console += "Unsupported image type, skipping print!";
        p.total = p.start.size() + end_raster.size();
        return p;
    case 1: p.console += "monochrome..."; break;
    case 4: p.console += "16 color..."; break;
    case 8: p.console += "256 color..."; break;
    case -1: p.console += tone_type; break;
    }
    if (p.kind == 8 && n < 768) {
        p.what = fate::no_palette;
        p.total = p.start.size() + end_raster.size();
        return p;
    }
    p.what = fate::prints;
    const auto rows = static_cast<std::size_t>(p.height);
    const auto bpl = static_cast<std::size_t>(p.bpl);
    p.row_len = p.kind == 1 ? bpl : static_cast<std::size_t>((p.width + 7) / 8);
    p.decoded = rows * bpl * static_cast<std::size_t>(p.kind == 4 ? 4 : p.kind == -1 ? nplanes : 1);
    p.total = p.start.size() + rows * (transfer(p.row_len).size() + p.row_len) + end_raster.size();
    // Past the data every run is 63 × 0xFF from two bytes; the value byte of
    // a run whose code byte was the file's last adds one; a file of encoding
    // 0 holds no runs, so each 0xFF there is one byte. A reader may ask for
    // one block beyond what it decodes.
    const std::size_t past_data = f[2] == 0 ? p.decoded : 1 + 2 * ((p.decoded + 62) / 63);
    p.past_end = past_data + read_ahead;
    return p;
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
    // Run B: 0xFF past the data, each byte counted. Not for a file too short
    // for its header, which must still fail to read.
    bool ff_tail = false;
    std::size_t past_end = 0, past_end_limit = 0;
};

ssize_t image_read(void* c, char* buf, std::size_t n) {
    harness_scope hs;
    auto* s = static_cast<image_src*>(c);
    std::size_t got = 0;
    if (s->pos < s->size) {
        got = std::min(n, s->size - s->pos);
        std::memcpy(buf, s->data + s->pos, got);
    } else if (s->ff_tail && s->size >= 128) {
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
    bool printed = false;
    std::string msg;
    std::string printer;
    std::string console;
    bool refused = false;
    std::size_t peak = 0;
};

outcome run_job(const std::uint8_t* f, std::size_t n, const switches& sw, const plan& p, bool run_b,
                int compression = 0) {
    print_settings s;
    s.compression = compression;
    s.invert = sw.inv != 0;
    s.tone = sw.tone;
    s.resolution = sw.res;
    s.x_origin = sw.x;
    s.y_origin = sw.y;

    image_src src{f, n};
    src.ff_tail = run_b;
    src.past_end_limit = p.past_end;
    static char pcx_buf[image_buffer], prt_buf[256];
    std::FILE* image = fopencookie(&src, "rb", cookie_io_functions_t{image_read, nullptr, image_seek, nullptr});
    std::setvbuf(image, pcx_buf, _IOFBF, sizeof pcx_buf);

    sink printer;
    printer.too_much = "the printer receives more than the image calls for";
    std::string console;
    // A forced mode may cost up to an eighth more than plain rows.
    if (run_b) printer.cap = compression ? 2 * p.total + 64 : p.total;
    else if (sw.printer_fails) printer.room = sw.printer_room;
    printer.got.reserve(p.total);
    console.reserve(4096);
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
        o.printed = print_image(s, image, stdio_output(prt), words).pages > 0;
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
    expect(console.size() <= 4096, "the console receives more than the job has to say");
    o.printer = std::move(printer.got);
    o.console = std::move(console);
    o.refused = printer.refused;
    return o;
}

// ---- the printer data ----

struct raster {
    bool starts = false;  // the three start commands, exactly
    std::size_t rows = 0;
    bool lengths_ok = true;    // every transfer count is the row length
    bool cut = false;          // a transfer command or its data cut short
    bool ended = false;        // the end-raster command, last
    bool stray = false;        // anything else
    bool padding_zero = true;  // no dot beyond the image width
};

// Bits beyond the width must be 0: whole bytes past it and the low bits of
// the byte that holds the last pixel.
bool padding_clear(const std::string& d, std::size_t at, std::size_t len, long width) {
    for (std::size_t j = 0; j < len; ++j) {
        const long first = static_cast<long>(j) * 8;
        const long inside = width - first;
        const int keep = inside >= 8 ? 0xFF : inside <= 0 ? 0 : 0xFF ^ (0xFF >> inside);
        if (static_cast<std::uint8_t>(d[at + j]) & ~keep & 0xFF) return false;
    }
    return true;
}

raster read_raster(const std::string& d, const plan& p) {
    raster r;
    if (d.compare(0, p.start.size(), p.start) != 0 || d.size() < p.start.size()) return r;
    r.starts = true;
    std::size_t i = p.start.size();
    while (i < d.size()) {
        if (d.compare(i, end_raster.size(), end_raster) == 0) {
            r.ended = true;
            r.stray = i + end_raster.size() != d.size();
            return r;
        }
        if (d.compare(i, 3, "\x1b*b") != 0) {
            r.stray = true;
            return r;
        }
        std::size_t j = i + 3;
        std::size_t n = 0;
        while (j < d.size() && d[j] >= '0' && d[j] <= '9' && j - i < 10)
            n = n * 10 + static_cast<std::size_t>(d[j++] - '0');
        if (j == d.size()) {
            r.cut = true;
            return r;
        }
        if (d[j] != 'W' || j == i + 3 || (d[i + 3] == '0' && j > i + 4)) {
            r.stray = true;
            return r;
        }
        if (d.size() - (j + 1) < n) {
            r.cut = true;
            return r;
        }
        if (n != p.row_len) r.lengths_ok = false;
        else if (!padding_clear(d, j + 1, n, p.width)) r.padding_zero = false;
        ++r.rows;
        i = j + 1 + n;
    }
    return r;
}

void check_run_b(const outcome& b, const plan& p) {
    const std::size_t bpl = p.bpl > 0 ? static_cast<std::size_t>(p.bpl) : 0;
    expect(b.peak <= 16 * bpl + heap_slack, "the job's memory grows beyond one row of bytes_per_line");

    switch (p.what) {
    case fate::header_short:
        expect(!b.returned && b.msg == "Error reading PCX header", "a short file is not 'Error reading PCX header'");
        expect(b.printer.empty() && b.console.empty(), "a short file sends or shows something");
        return;
    case fate::header_invalid:
        expect(!b.returned && b.msg == "Invalid PCX header", "a damaged header is not 'Invalid PCX header'");
        expect(b.printer.empty() && b.console.empty(), "a damaged header sends or shows something");
        return;
    default: break;
    }
    expect(b.console == p.console, "the progress text differs from the header's");

    const raster r = read_raster(b.printer, p);
    expect(r.starts, "the printer data does not begin with the three start commands");
    expect(r.lengths_ok, "a transfer count differs from the row length");
    expect(!r.cut, "a transfer command is cut short");
    expect(!r.stray, "the printer data holds something other than start, rows and end raster");
    expect(r.padding_zero, "a dot is sent beyond the image width");
    // This printer never fails: a job stopped after the start commands still
    // leaves raster mode.
    if (!b.returned) {
        expect(r.ended && r.rows <= static_cast<std::size_t>(p.height), "a failed job leaves the raster open");
    }

    switch (p.what) {
    case fate::unsupported:
        expect(b.returned && !b.printed, "an unsupported image is not skipped");
        expect(b.printer == p.start + end_raster, "an unsupported image sends more than start and end raster");
        return;
    case fate::no_palette:
        expect(!b.returned && b.msg == "Error seeking to palette", "a 256-colour file too short is not refused");
        expect(b.printer == p.start + end_raster, "a 256-colour file too short sends more than start and end raster");
        return;
    default: break;
    }
    expect(b.returned && b.printed && b.msg.empty(), "a printable image does not print");
    expect(r.ended, "a completed job lacks the end-raster command");
    expect(r.rows == static_cast<std::size_t>(p.height), "the number of rows differs from the image height");
    expect(b.printer.size() == p.total, "the printer data has the wrong size");
}

bool is_write_error(const std::string& msg) {
    return msg == "Error writing to printer" || msg == "Error in initializing printer (init_prt)";
}

void check_run_a(const outcome& a, const outcome& b, const switches& sw) {
    const bool same = a.returned == b.returned && a.printed == b.printed && a.msg == b.msg && a.printer == b.printer &&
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

void check_run_c(const outcome& c, const outcome& b, const switches& sw) {
    expect(c.returned == b.returned && c.printed == b.printed && c.msg == b.msg && c.console == b.console,
           "compressed rows change the job's outcome or console text");
    if (!b.printed) {
        expect(c.printer == b.printer, "a job that prints no rows sends other bytes when compressed");
        return;
    }
    const testpcl::decoded d = testpcl::decode(c.printer);
    expect(d.problem.empty() && d.ended && d.after_end.empty(), "compressed rows do not read back as PCL");
    expect(d.start == testpcl::parse(b.printer).start, "compressed rows change the start commands");
    expect(d.rows == testpcl::dots_of(testpcl::parse(b.printer).rows), "compressed rows print other dots");
    expect(d.end_mode == 0 && d.idle_modes == 0, "a mode is left set, or set for no row");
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
    const plan p = make_plan(f, n, sw);
    if (p.decoded > max_decoded) return -1;

    const outcome b = run_job(f, n, sw, p, true);
    check_run_b(b, p);
    const outcome a = run_job(f, n, sw, p, false);
    check_run_a(a, b, sw);
    const outcome c = run_job(f, n, sw, p, true, sw.compression);
    check_run_c(c, b, sw);
    return 0;
}
