// Writes one benchmark input: dotjob_bench_gen {mono600|color16|color256|rgb24|poster|poster24|photo24|photo256} FILE
#include <cstdio>
#include <cstring>
#include <exception>

#include "page.h"

// The exit status tells the cases apart: 2 for a wrong argument count or an unknown input name, 1
// when encoding or writing fails, 0 on success.
int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s mono600|color16|color256|rgb24|poster|poster24|photo24|photo256 FILE\n",
                     argv[0]);
        return 2;
    }
    // The name is resolved before FILE is opened, so an unknown name leaves an existing file
    // untouched.
    benchpage::layout s;
    if (!std::strcmp(argv[1], "mono600")) s = benchpage::letter_mono_600();
    else if (!std::strcmp(argv[1], "color16")) s = benchpage::letter_color16_300();
    else if (!std::strcmp(argv[1], "color256")) s = benchpage::letter_color256_300();
    else if (!std::strcmp(argv[1], "rgb24")) s = benchpage::letter_rgb24_300();
    else if (!std::strcmp(argv[1], "poster")) s = benchpage::poster_mono();
    else if (!std::strcmp(argv[1], "poster24")) s = benchpage::poster_rgb24();
    else if (!std::strcmp(argv[1], "photo24")) s = benchpage::photo_rgb24();
    else if (!std::strcmp(argv[1], "photo256")) s = benchpage::photo_color256();
    else {
        std::fprintf(stderr, "unknown input %s\n", argv[1]);
        return 2;
    }
    // encode_to_file reports a failed open, write or close by throwing; the catch turns that into
    // a message and status 1 instead of program termination.
    try {
        benchpage::encode_to_file(s, argv[2]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
