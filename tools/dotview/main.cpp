// dotview: draws a PCL raster job on a page and writes it as a PNG.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <string_view>
#include <sys/stat.h>

#include "job.h"
#include "png_file.h"

namespace {

constexpr int exit_bad_job = 1;
constexpr int exit_usage = 2;
constexpr const char* usage = "usage: dotview JOB OUT.png [--page letter|a4|legal]";

int usage_error(const std::string& why) {
    if (!why.empty()) std::cerr << "dotview: " << why << '\n';
    std::cerr << usage << '\n';
    return exit_usage;
}

}  // namespace

int main(int argc, char** argv) {
    std::string job_path, out_path;
    std::string_view page_name = "letter";
    int positional = 0;
    for (int i = 1; i < argc; ++i) {
        std::string_view a = argv[i];
        if (a == "-h" || a == "--help") {
            std::cout << usage << '\n';
            return 0;
        }
        if (a == "--version") {
            std::cout << "dotview " DOTJOB_VERSION "\n";
            return 0;
        }
        if (a == "--page" || a.starts_with("--page=")) {
            if (a == "--page") {
                if (i + 1 >= argc) return usage_error("--page needs letter, a4 or legal");
                page_name = argv[++i];
            } else {
                page_name = a.substr(7);
            }
            if (!dotview::find_paper(page_name))
                return usage_error("unknown page size '" + std::string(page_name) + "' (letter, a4 or legal)");
        } else if (a.size() > 1 && a[0] == '-') {
            return usage_error("unknown option '" + std::string(a) + "'");
        } else if (positional == 0) {
            job_path = a;
            ++positional;
        } else if (positional == 1) {
            out_path = a;
            ++positional;
        } else {
            return usage_error("too many arguments");
        }
    }
    if (positional < 2) return usage_error("");

    std::FILE* in = job_path == "-" ? stdin : std::fopen(job_path.c_str(), "rb");
    if (!in) {
        std::cerr << "dotview: cannot read " << job_path << ": " << std::strerror(errno) << '\n';
        return exit_usage;
    }
    // Naming the job (under any name or link) as the output would write the
    // page over the job it was drawn from.
    struct stat job_st, out_st;
    if (::fstat(::fileno(in), &job_st) == 0 && ::stat(out_path.c_str(), &out_st) == 0 &&
        job_st.st_dev == out_st.st_dev && job_st.st_ino == out_st.st_ino) {
        std::cerr << "dotview: cannot write " << out_path << ": it is the same file as the job "
                  << (in == stdin ? "on standard input" : job_path) << '\n';
        return exit_usage;
    }
    const dotview::paper sheet = *dotview::find_paper(page_name);
    dotview::job_result r = dotview::read_job(in, sheet, std::cerr);
    if (in != stdin) std::fclose(in);
    if (r.read_errno) {
        std::cerr << "dotview: cannot read " << job_path << ": " << std::strerror(r.read_errno) << '\n';
        return exit_usage;
    }

    // Opened only now, so that naming the job as the output cannot erase it unread.
    std::FILE* out = std::fopen(out_path.c_str(), "wb");
    if (!out) {
        std::cerr << "dotview: cannot write " << out_path << ": " << std::strerror(errno) << '\n';
        return exit_usage;
    }
    std::string failed = dotview::write_png(out, *r.drawn);
    if (std::fclose(out) != 0 && failed.empty()) failed = std::strerror(errno);
    if (!failed.empty()) {
        std::cerr << "dotview: cannot write " << out_path << ": " << failed << '\n';
        return exit_usage;
    }
    std::cout << dotview::summary(*r.drawn, r.box, sheet.name, r.modes) << '\n';
    return r.bad ? exit_bad_job : 0;
}
