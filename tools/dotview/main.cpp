// dotview: lays out a PCL raster job as a printer would and writes each
// page as a PNG, or reports each page's geometry (--info).
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <vector>

#include "printer.h"
#include "png_file.h"

namespace {

// Returned when the run completed but the job had errors; the pages have still been written or
// reported.
constexpr int exit_bad_job = 1;
// Also returned when a file cannot be read or written, not just for bad arguments.
constexpr int exit_usage = 2;
constexpr const char* usage = "usage: dotview JOB OUT.png [--page SIZE]\n       dotview --info JOB [--page SIZE]";

// An empty reason prints the usage text alone.
int usage_error(const std::string& why) {
    if (!why.empty()) std::cerr << "dotview: " << why << '\n';
    std::cerr << usage << '\n';
    return exit_usage;
}

// Page 1 goes to OUT.png itself, page n to OUT-n.png (OUT-n after a name
// that does not end in .png).
std::string page_path(const std::string& out, int n) {
    if (n == 1) return out;
    std::string suffix = std::to_string(n);
    suffix.insert(suffix.begin(), '-');
    // The length test leaves a bare ".png" to the next line: a.png gives a-2.png, but .png gives
    // .png-2.
    if (out.size() > 4 && out.ends_with(".png")) return out.substr(0, out.size() - 4) + suffix + ".png";
    return out + suffix;
}

// Compares device and inode, so hard and symbolic links are caught as well. If either lookup
// fails, for instance because the output does not exist yet, the files count as different.
bool same_file(std::FILE* in, const std::string& path) {
    struct stat job_st, out_st;
    return ::fstat(::fileno(in), &job_st) == 0 && ::stat(path.c_str(), &out_st) == 0 &&
           job_st.st_dev == out_st.st_dev && job_st.st_ino == out_st.st_ino;
}

}  // namespace

// Checks all arguments before opening anything, then lets read_job() hand over pages through
// on_page. Summary lines are held back until the job has been read, and both write and read
// failures come before them.
int main(int argc, char** argv) {
    std::string job_path, out_path;
    std::string_view page_name = "letter";
    bool info = false;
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
        if (a == "--info") {
            info = true;
        } else if (a == "--page" || a.starts_with("--page=")) {
            if (a == "--page") {
                if (i + 1 >= argc) return usage_error("--page needs a paper size (" + dotview::paper_names() + ")");
                // Takes the next argument as the value, and the increment keeps the loop from
                // reading it again. The view points into argv, which lasts for the whole run.
                page_name = argv[++i];
            } else {
                page_name = a.substr(7);
            }
            // Checked here so that the lookup can be dereferenced without a test once the options
            // are parsed; the default, letter, is in the table.
            if (!dotview::find_paper(page_name))
                return usage_error("unknown page size '" + std::string(page_name) + "' (" + dotview::paper_names() +
                                   ")");
        } else if (a.size() > 1 && a[0] == '-') {
            // A lone "-" is not an option: it falls through to the positional arguments, where as
            // the job it means standard input.
            return usage_error("unknown option '" + std::string(a) + "'");
        } else if (positional == 0) {
            job_path = a;
            ++positional;
        } else if (positional == 1 && !info) {
            out_path = a;
            ++positional;
        } else {
            return usage_error("too many arguments");
        }
    }
    if (positional < (info ? 1 : 2)) return usage_error("");
    // Catches --info given after two names, since the loop had accepted the second before it saw
    // the option.
    if (info && positional > 1) return usage_error("too many arguments");

    std::FILE* in = job_path == "-" ? stdin : std::fopen(job_path.c_str(), "rb");
    if (!in) {
        std::cerr << "dotview: cannot read " << job_path << ": " << std::strerror(errno) << '\n';
        return exit_usage;
    }
    const std::string job_name = in == stdin ? "on standard input" : job_path;
    // Naming the job (under any name or link) as the output would write the
    // page over the job it was drawn from.
    if (!info && same_file(in, out_path)) {
        std::cerr << "dotview: cannot write " << out_path << ": it is the same file as the job " << job_name << '\n';
        return exit_usage;
    }

    dotview::job_settings settings{*dotview::find_paper(page_name), !info};
    std::vector<std::string> lines;
    std::string write_failure;
    // Returns false only after putting a reason in write_failure, which is what main checks
    // afterwards. With --info it just prints the line and opens no file.
    auto on_page = [&](dotview::page_report&& r) {
        if (info) {
            std::cout << dotview::info_line(r) << '\n';
            return true;
        }
        const std::string path = page_path(out_path, r.number);
        // Page 1 was checked before reading began. The names of later pages come from their
        // numbers, so they can be checked only now.
        if (r.number > 1 && same_file(in, path)) {
            write_failure = "cannot write " + path + ": it is the same file as the job " + job_name;
            return false;
        }
        // Opened only now, so that naming the job as the output cannot erase it unread.
        std::FILE* out = std::fopen(path.c_str(), "wb");
        if (!out) {
            write_failure = "cannot write " + path + ": " + std::strerror(errno);
            return false;
        }
        std::string failed = dotview::write_png(out, r.drawn);
        // Closing is part of writing: buffered data can still fail here. An earlier message from
        // write_png() is kept, as it is nearer the cause.
        if (std::fclose(out) != 0 && failed.empty()) failed = std::strerror(errno);
        if (!failed.empty()) {
            write_failure = "cannot write " + path + ": " + failed;
            return false;
        }
        lines.push_back(dotview::summary(r));
        return true;
    };
    dotview::job_result r = dotview::read_job(in, settings, std::cerr, on_page);
    if (in != stdin) std::fclose(in);
    // Tested before the read error, so when both happened the write failure is the one reported.
    if (!write_failure.empty()) {
        std::cerr << "dotview: " << write_failure << '\n';
        return exit_usage;
    }
    if (r.read_errno) {
        std::cerr << "dotview: cannot read " << job_path << ": " << std::strerror(r.read_errno) << '\n';
        return exit_usage;
    }
    // One page keeps its plain line; several are numbered.
    for (std::size_t i = 0; i < lines.size(); ++i)
        std::cout << (lines.size() > 1 ? "page " + std::to_string(i + 1) + ": " : "") << lines[i] << '\n';
    return r.bad ? exit_bad_job : 0;
}
