// Replays fuzz inputs through the fuzz target's checks without libFuzzer:
// every file named, and every file in every folder named, in name order.
// A broken check aborts, which fails the test that runs this; an input the
// target passes over (too short for its switch bytes, or a job too large to
// fuzz) checks nothing, and fails it too.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int*, char***);
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    std::vector<fs::path> inputs;
    for (int i = 1; i < argc; ++i) {
        if (fs::is_directory(argv[i]))
            for (const auto& e : fs::directory_iterator(argv[i])) inputs.push_back(e.path());
        else inputs.emplace_back(argv[i]);
    }
    std::sort(inputs.begin(), inputs.end());
    LLVMFuzzerInitialize(&argc, &argv);
    for (const auto& p : inputs) {
        std::ifstream f(p, std::ios::binary);
        const std::vector<std::uint8_t> data((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        if (!f.eof() && !f) {
            std::fprintf(stderr, "cannot read %s\n", p.c_str());
            return 1;
        }
        std::printf("%s\n", p.filename().c_str());
        if (LLVMFuzzerTestOneInput(data.data(), data.size()) != 0) {
            std::fprintf(stderr, "%s: passed over by the target, so nothing was checked\n", p.c_str());
            return 1;
        }
    }
    std::printf("%zu inputs replayed\n", inputs.size());
    return inputs.empty() ? 1 : 0;
}
