// Helpers for the dotview tests: a scratch folder, running a built program,
// and bitmaps of dots read back from PNG files.
#pragma once

#include <png.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace dvtest {

namespace fs = std::filesystem;

class scratch {
  public:
    scratch() {
        std::string tmpl = (fs::temp_directory_path() / "dotview-test-XXXXXX").string();
        if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
        dir_ = tmpl;
    }
    ~scratch() {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    scratch(const scratch&) = delete;
    scratch& operator=(const scratch&) = delete;
    std::string operator/(const std::string& name) const { return (dir_ / name).string(); }

  private:
    fs::path dir_;
};

inline void write_bytes(const std::string& path, const std::string& b) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << b;
    if (!f) throw std::runtime_error("cannot write " + path);
}

inline std::string read_text(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

struct outcome {
    int status = -1;
    std::string out, err;
};

// Runs a shell command line in the scratch folder, capturing both streams.
inline outcome run(const scratch& dir, const std::string& command) {
    std::string line = "cd '" + (dir / "") + "' && { " + command + "; } >'" + (dir / "stdout") + "' 2>'" +
                       (dir / "stderr") + "' </dev/null";
    int raw = std::system(line.c_str());
    outcome r;
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = read_text(dir / "stdout");
    r.err = read_text(dir / "stderr");
    return r;
}

// A job written with '~' for ESC, so that cases read like the bytes.
inline std::string job(std::string s) {
    for (char& c : s)
        if (c == '~') c = '\x1b';
    return s;
}

inline std::string quote(const std::string& s) { return "'" + s + "'"; }

// A grid of dots, true = black.
struct bitmap {
    int width = 0, height = 0;
    std::vector<std::uint8_t> dots;

    bitmap() = default;
    bitmap(int w, int h) : width(w), height(h), dots(static_cast<std::size_t>(w) * h, 0) {}
    bool at(int x, int y) const { return dots[static_cast<std::size_t>(y) * width + x]; }
    // Dots off the grid are dropped, as the paper drops them.
    void set(long long x, long long y, bool v = true) {
        if (x < 0 || y < 0 || x >= width || y >= height) return;
        dots[static_cast<std::size_t>(y) * width + static_cast<std::size_t>(x)] = v;
    }
    void paste(const bitmap& b, long long x0, long long y0) {
        for (int y = 0; y < b.height; ++y)
            for (int x = 0; x < b.width; ++x)
                if (b.at(x, y)) set(x0 + x, y0 + y);
    }
};

// The box of some dots: x1 and y1 one past the last.
struct extent_box {
    bool any = false;
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    void add(int x, int y) {
        if (!any) *this = {true, x, y, x + 1, y + 1};
        x0 = std::min(x0, x);
        y0 = std::min(y0, y);
        x1 = std::max(x1, x + 1);
        y1 = std::max(y1, y + 1);
    }
};

// Rows drawn as text: '#' black, anything else white.
inline bitmap from_text(const std::vector<std::string>& rows) {
    bitmap b(rows.empty() ? 0 : static_cast<int>(rows[0].size()), static_cast<int>(rows.size()));
    for (int y = 0; y < b.height; ++y)
        for (int x = 0; x < b.width; ++x) b.set(x, y, rows[y][x] == '#');
    return b;
}

// Reads a page PNG as 8-bit gray: black dots, white paper, and the paper's
// outline in light gray along the sheet's edge wherever no dot covers it.
// Any other sample, gray off the edge or an edge dot left white throws.
inline bitmap read_png(const std::string& path) {
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&img, path.c_str())) throw std::runtime_error(path + ": " + img.message);
    img.format = PNG_FORMAT_GRAY;
    std::vector<std::uint8_t> gray(PNG_IMAGE_SIZE(img));
    if (!png_image_finish_read(&img, nullptr, gray.data(), 0, nullptr))
        throw std::runtime_error(path + ": " + img.message);
    constexpr std::uint8_t outline = 170;
    const auto w = static_cast<int>(img.width), h = static_cast<int>(img.height);
    bitmap b(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const std::uint8_t v = gray[static_cast<std::size_t>(y) * w + x];
            const bool edge = x == 0 || y == 0 || x == w - 1 || y == h - 1;
            if (v != 0 && v != 255 && v != outline) throw std::runtime_error(path + ": a dot neither black nor white");
            if (v == outline && !edge) throw std::runtime_error(path + ": outline gray inside the sheet");
            if (v == 255 && edge) throw std::runtime_error(path + ": the sheet's outline has a gap");
            b.set(x, y, v == 0);
        }
    return b;
}

// Reads a raw PBM (P4) as Ghostscript's pbmraw device writes it.
inline bitmap read_pbm(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::string magic;
    int w = 0, h = 0;
    f >> magic;
    // Ghostscript names itself in a comment line after the magic number.
    while (f >> std::ws && f.peek() == '#') f.ignore(1 << 20, '\n');
    f >> w >> h;
    f.get();
    if (!f || magic != "P4" || w <= 0 || h <= 0) throw std::runtime_error(path + ": not a raw PBM");
    bitmap b(w, h);
    const int stride = (w + 7) / 8;
    std::vector<char> row(static_cast<std::size_t>(stride));
    for (int y = 0; y < h; ++y) {
        if (!f.read(row.data(), stride)) throw std::runtime_error(path + ": cut short");
        for (int x = 0; x < w; ++x) b.set(x, y, (static_cast<unsigned char>(row[x / 8]) >> (7 - x % 8)) & 1);
    }
    return b;
}

// Empty when every black dot of `got` has a black dot of `want` within
// `reach` dots across and down, and the other way round; else the first
// dot that has none.
inline std::string near_difference(const bitmap& want, const bitmap& got, int reach) {
    if (want.width != got.width || want.height != got.height)
        return "size " + std::to_string(got.width) + "x" + std::to_string(got.height) + ", want " +
               std::to_string(want.width) + "x" + std::to_string(want.height);
    auto alone = [&](const bitmap& a, const bitmap& b, const char* what) -> std::string {
        for (int y = 0; y < a.height; ++y)
            for (int x = 0; x < a.width; ++x) {
                if (!a.at(x, y)) continue;
                bool near = false;
                for (int dy = -reach; dy <= reach && !near; ++dy)
                    for (int dx = -reach; dx <= reach && !near; ++dx) {
                        const int nx = x + dx, ny = y + dy;
                        near = nx >= 0 && ny >= 0 && nx < b.width && ny < b.height && b.at(nx, ny);
                    }
                if (!near) return std::string(what) + " dot " + std::to_string(x) + "," + std::to_string(y);
            }
        return "";
    };
    std::string d = alone(got, want, "stray black");
    return d.empty() ? alone(want, got, "missing black") : d;
}

// Empty when equal; else the sizes or the first differing dot and how many differ.
inline std::string difference(const bitmap& want, const bitmap& got) {
    if (want.width != got.width || want.height != got.height)
        return "size " + std::to_string(got.width) + "x" + std::to_string(got.height) + ", want " +
               std::to_string(want.width) + "x" + std::to_string(want.height);
    long long count = 0;
    std::string first;
    for (int y = 0; y < want.height; ++y)
        for (int x = 0; x < want.width; ++x)
            if (want.at(x, y) != got.at(x, y) && count++ == 0)
                first =
                    "dot " + std::to_string(x) + "," + std::to_string(y) + " is " + (got.at(x, y) ? "black" : "white");
    return count ? first + " (" + std::to_string(count) + " dots differ)" : "";
}

// Letter paper at a resolution, rounded to the nearest dot.
inline bitmap letter(int dpi) { return bitmap((85 * dpi + 5) / 10, 11 * dpi); }

}  // namespace dvtest

namespace dvtest {

struct viewed {
    outcome run;
    bitmap png;  // empty when no PNG was written
};

// Runs dotview on a job held in memory; extra goes on the command line.
inline viewed view(const std::string& job, const std::string& extra = "") {
    scratch dir;
    write_bytes(dir / "job.pcl", job);
    viewed v{run(dir, quote(DOTVIEW_BIN) + " job.pcl page.png " + extra), {}};
    if (fs::exists(dir / "page.png")) v.png = read_png(dir / "page.png");
    return v;
}

}  // namespace dvtest
