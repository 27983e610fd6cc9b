// Microbenchmarks of the hot loops, on the benchmark pages held in memory
// and printed to /dev/null through an ordinary stdio stream.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <stdexcept>
#include <vector>

#include "page.h"
#include "paths/kernels.h"
#include "paths/print.h"
#include "pcx/pcx.h"
#include "reference.h"

namespace {

// A page encoded once and kept in memory, with the header decoded from its own first bytes so that
// the size helpers below use what the file states.
struct page {
    benchpage::layout layout;
    benchpage::bytes file;
    pcx_header header;
};

// The page is allocated and never freed, so the references kept by the functions below stay valid
// until the program ends. The file bytes must be filled in before the header is decoded from them.
const page& load(benchpage::layout (*make)()) {
    auto* p = new page{make(), {}, {}};
    p->file = benchpage::encode_to_memory(p->layout);
    p->header = decode_pcx_header(p->file.data());
    return *p;
}

// The local static encodes the page on the first call and shares it afterwards. The benchmarks
// pass the result as an argument, so encoding happens before their timed loops start.
const page& mono() {
    static const page& p = load(benchpage::letter_mono_600);
    return p;
}
const page& color16() {
    static const page& p = load(benchpage::letter_color16_300);
    return p;
}
const page& color256() {
    static const page& p = load(benchpage::letter_color256_300);
    return p;
}
const page& rgb24() {
    static const page& p = load(benchpage::letter_rgb24_300);
    return p;
}

// fmemopen takes a non-const pointer, but mode "rb" does not write through it. The stream reads
// the page's own bytes, so the page must outlive it.
std::FILE* open_image(const page& p) {
    std::FILE* fp = fmemopen(const_cast<std::uint8_t*>(p.file.data()), p.file.size(), "rb");
    if (!fp) throw std::runtime_error("fmemopen");
    return fp;
}

// Size of the image data once its runs are expanded. The first factor is widened to 64 bits before
// multiplying. The 16-colour page gives 319 bytes * 4 planes * 3300 lines = 4,210,800.
std::int64_t decoded_bytes(const page& p) {
    return std::int64_t{p.header.bytes_per_line} * p.header.nplanes * pcx_height(p.header);
}

// Monochrome counts the whole stored line, padding included; the other depths count one bit per
// pixel, rounded up, so 2550 pixels make 319 bytes.
std::int64_t raster_bytes(const page& p) {
    const int row = p.layout.kind == benchpage::depth::mono ? p.header.bytes_per_line : (pcx_width(p.header) + 7) / 8;
    return std::int64_t{row} * pcx_height(p.header);
}

// Decoding alone: every run of the page's image data.
void read_runs(benchmark::State& state, const page& p) {
    std::FILE* fp = open_image(p);
    const std::int64_t total = decoded_bytes(p);
    std::int64_t runs = 0;
    for (auto _ : state) {
        std::fseek(fp, pcx_header_size, SEEK_SET);
        std::int64_t left = total;
        int sum = 0;
        // The loop ends on the decoded byte count, not at end of file: a 256-colour file has its
        // marker and palette after the image, and those bytes must not be read as runs.
        while (left > 0) {
            const testref::pcx_run r = testref::read_run(fp);
            left -= r.len;
            sum += r.val;
            ++runs;
        }
        // Using the sum keeps the compiler from discarding the decoded values.
        benchmark::DoNotOptimize(sum);
    }
    std::fclose(fp);
    state.SetBytesProcessed(state.iterations() * total);
    // runs adds up over every iteration, and kIsRate divides it by the elapsed time to give runs
    // per second.
    state.counters["runs"] = benchmark::Counter(static_cast<double>(runs), benchmark::Counter::kIsRate);
}

// The image routines' decoder alone, in the build this processor runs:
// every line of the page, filled and dropped.
void decode_lines(benchmark::State& state, const page& p) {
    std::FILE* fp = open_image(p);
    const int bpl = p.header.bytes_per_line;
    // Each plane is a line of its own, so the rgb24 page has 3 * 3300 = 9900 lines.
    const std::int64_t lines = std::int64_t{p.header.nplanes} * pcx_height(p.header);
    std::vector<std::uint8_t> line(static_cast<std::size_t>(bpl) + pcx_line_slack);
    pcx_reader in;
    const bool avx2 = choose_kernels() == kernel_set::avx2;
    for (auto _ : state) {
        std::fseek(fp, pcx_header_size, SEEK_SET);
        // Seeking moves the stream alone; opening the reader again makes each pass start afresh at
        // the image data.
        pcx_reader_open(in, fp, true);
        std::int64_t left = lines;
        // The callback returns the same buffer to be filled again, and null once the last expected
        // line has arrived, which ends the decoding.
        pcx_decode_bytes(in, bpl, 0, avx2, line.data(), [&](std::uint8_t* l) -> std::uint8_t* {
            benchmark::DoNotOptimize(l[0]);
            return --left ? l : nullptr;
        });
    }
    std::fclose(fp);
    state.SetBytesProcessed(state.iterations() * decoded_bytes(p));
}

void BM_decode_lines_mono(benchmark::State& s) { decode_lines(s, mono()); }
void BM_decode_lines_color16(benchmark::State& s) { decode_lines(s, color16()); }
void BM_decode_lines_color256(benchmark::State& s) { decode_lines(s, color256()); }
void BM_decode_lines_rgb24(benchmark::State& s) { decode_lines(s, rgb24()); }

void BM_read_run_mono(benchmark::State& s) { read_runs(s, mono()); }
void BM_read_run_color16(benchmark::State& s) { read_runs(s, color16()); }
void BM_read_run_color256(benchmark::State& s) { read_runs(s, color256()); }

// A whole page through the print entry; bytes are raster bytes sent.
void whole_page(benchmark::State& state, const page& p, bool inv, bool tone = false) {
    std::FILE* image = open_image(p);
    std::FILE* printer = std::fopen("/dev/null", "wb");
    if (!printer) throw std::runtime_error("/dev/null");
    print_settings s;
    s.invert = inv;
    s.tone = tone;
    for (auto _ : state) {
        // The print entry gets no decoded header, so each pass starts at byte 0, not after the
        // header as in the decoder benchmarks.
        std::fseek(image, 0, SEEK_SET);
        print_image(s, image, stdio_output(printer));
    }
    std::fclose(image);
    std::fclose(printer);
    state.SetBytesProcessed(state.iterations() * raster_bytes(p));
    state.counters["rows"] =
        benchmark::Counter(static_cast<double>(state.iterations() * pcx_height(p.header)), benchmark::Counter::kIsRate);
}

// Only the monochrome page is printed inverted; it is stored with 1 for paper and 0 for ink.
void BM_print_mono(benchmark::State& s) { whole_page(s, mono(), true); }
void BM_print_color_16(benchmark::State& s) { whole_page(s, color16(), false); }
void BM_print_color_256(benchmark::State& s) { whole_page(s, color256(), false); }
void BM_print_tone_256(benchmark::State& s) { whole_page(s, color256(), false, true); }
void BM_print_tone_rgb24(benchmark::State& s) { whole_page(s, rgb24(), false, true); }

}  // namespace

BENCHMARK(BM_read_run_mono)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_read_run_color16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_read_run_color256)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_decode_lines_mono)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_decode_lines_color16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_decode_lines_color256)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_decode_lines_rgb24)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_print_mono)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_print_color_16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_print_color_256)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_print_tone_256)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_print_tone_rgb24)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
