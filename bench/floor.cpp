// The I/O floor of a print job: reads the whole input file and writes N bytes
// to an ordinary file, in 64 KiB blocks through stdio, and does nothing else.
//
//   dotjob_bench_floor INPUT OUTPUT N
//
// The bytes written are the input's own, repeated, so that neither side is
// a page of zeros the kernel could treat specially.
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s INPUT OUTPUT N\n", argv[0]);
        return 2;
    }
    static char buf[1 << 16];
    std::FILE* in = std::fopen(argv[1], "rb");
    std::FILE* out = in ? std::fopen(argv[2], "wb") : nullptr;
    if (!out) return 1;
    long long left = std::atoll(argv[3]);
    std::size_t got = 0;
    while ((got = std::fread(buf, 1, sizeof buf, in)) > 0) {
        const std::size_t n = left < static_cast<long long>(got) ? static_cast<std::size_t>(left) : got;
        if (std::fwrite(buf, 1, n, out) != n) return 1;
        left -= static_cast<long long>(n);
    }
    // An output larger than the input repeats the input's first block.
    if (got == 0 && left > 0) {
        std::rewind(in);
        got = std::fread(buf, 1, sizeof buf, in);
        if (got == 0) return 1;
    }
    while (left > 0) {
        const std::size_t n = left < static_cast<long long>(got) ? static_cast<std::size_t>(left) : got;
        if (std::fwrite(buf, 1, n, out) != n) return 1;
        left -= static_cast<long long>(n);
    }
    std::fclose(in);
    return std::fclose(out) == 0 ? 0 : 1;
}
