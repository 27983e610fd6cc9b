// pcxtopcl: the CUPS filter that prints a PCX image on a PCL laser printer.
//
//   pcxtopcl job-id user title copies options [file]
//
// The image is `file`, or standard input when none is named. Standard output
// gets the whole job as the print entry frames it (paths/print.h): a printer
// reset, the copy count when more than one, the page setup, each page laid
// out on its paper (every page of a DCX file), and a reset that ejects the
// last; the same bytes as dotjob with the same layout. A job that fails
// before its raster starts sends nothing. Standard error carries the
// scheduler's INFO:, DEBUG:, ERROR: and PAGE: lines (one PAGE: a page); any
// error ends the filter with status 1.
#include <cups/cups.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "filter/options.h"
#include "paths/print.h"
#include "pcl/port.h"

namespace {

constexpr const char* usage = "Usage: pcxtopcl job-id user title copies options [file]\n";

// A failure that is about neither the image nor the printer: the file or
// folder it names, and the system's reason.
struct named_failure {
    std::string name;
    int err;
};

// The folder cupsTempFd makes its files in.
std::string temp_folder() {
    const char* dir = std::getenv("TMPDIR");
    return dir && *dir ? dir : "/tmp";
}

// The scheduler hands the first filter a file; standard input (a pipe when
// the filter runs by hand) is copied to a temporary file, since the
// 256-colour palette is read from the end of the image.
std::FILE* spool_stdin() {
    char name[1024];
    const int fd = cupsTempFd(name, sizeof name);
    if (fd < 0) throw named_failure{temp_folder(), errno};
    // Gone from the folder at once, so that no ending of the job leaves it behind.
    ::unlink(name);
    std::FILE* fp = ::fdopen(fd, "w+b");
    if (!fp) {
        const int err = errno;
        ::close(fd);
        throw named_failure{name, err};
    }
    char buf[1 << 16];
    std::size_t n;
    bool copied = true;
    while (copied && (n = std::fread(buf, 1, sizeof buf, stdin)) > 0) copied = std::fwrite(buf, 1, n, fp) == n;
    if (std::ferror(stdin)) {
        const int err = errno;
        std::fclose(fp);
        fatal("Error opening PCX file", err, fault_on::image);
    }
    if (!copied || std::fflush(fp) != 0 || std::fseek(fp, 0, SEEK_SET) != 0) {
        const int err = errno;
        std::fclose(fp);
        throw named_failure{name, err};
    }
    return fp;
}

// The image file named, refused as dotjob refuses it when it is a folder.
std::FILE* open_image(const char* path) {
    std::FILE* fp = std::fopen(path, "rb");
    if (!fp) fatal("Error opening PCX file", errno, fault_on::image);
    struct stat st;
    if (::fstat(::fileno(fp), &st) == 0 && S_ISDIR(st.st_mode)) {
        std::fclose(fp);
        fatal("Error opening PCX file", EISDIR, fault_on::image);
    }
    return fp;
}

// Each line of the job's console text becomes one line for the scheduler.
void report_console(const std::string& all) {
    std::size_t at = 0;
    while (at < all.size()) {
        std::size_t end = all.find('\n', at);
        if (end == std::string::npos) end = all.size();
        if (end > at) std::fprintf(stderr, "INFO: %s\n", all.substr(at, end - at).c_str());
        at = end + 1;
    }
}

// The system's reason first, the message last: the scheduler shows the last
// ERROR: line as the job's state.
void report_failure(const fatal_error& e, const char* image) {
    if (e.err) {
        const char* name = e.on == fault_on::printer ? "standard output" : image;
        std::fprintf(stderr, "ERROR: %s: %s\n", name, std::strerror(e.err));
    }
    std::fprintf(stderr, "ERROR: %s\n", e.msg);
}

struct image_file {
    std::FILE* fp = nullptr;
    ~image_file() {
        if (fp) std::fclose(fp);
    }
};

// The sheets that went out, for the scheduler's PAGE: lines: each page's
// number and the copies the printer makes of it.
struct sent {
    int pages = 0;
    int copies = 0;
};

// Sends the job; no pages when an image type cannot be printed. The console
// words are kept in `console`.
sent run_filter(int argc, char** argv, std::string& console) {
    print_settings s = read_options(argv[5], std::getenv("PPD"));
    s.copies = read_copies(argv[4]);
    std::fprintf(stderr, "DEBUG: pcxtopcl: %s\n", settings_text(s).c_str());

    image_file image;
    image.fp = argc == 7 ? open_image(argv[6]) : spool_stdin();
    // The console line shows the job's title, as the scheduler's queue does.
    const std::string title = argv[3];
    print_progress words;
    words.header = [&](const image_info&) { console += progress_header_text(title); };
    words.raster = [&](const image_info& info) { console += progress_raster_text(info); };
    const print_result result = print_image(s, image.fp, stdio_output(stdout), words);
    if (!result.pages || result.skipped) return {};
    // Collated copies of a DCX file are the document again, each of its
    // pages counted once a round; otherwise the printer copies each page.
    const bool collated = s.layout.collate && s.copies > 1 && result.pages > 1;
    return {result.pages, collated ? 1 : s.copies};
}

}  // namespace

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    reserve_std_fds();
    if (argc != 6 && argc != 7) {
        std::fputs(usage, stderr);
        return 1;
    }
    std::string console;
    sent job;
    fatal_error failed(nullptr);
    try {
        job = run_filter(argc, argv, console);
        if (!job.pages) failed.msg = "Unsupported image type, skipping print!";
    } catch (const fatal_error& e) {
        failed = e;
    } catch (const named_failure& e) {
        report_console(console);
        std::fprintf(stderr, "ERROR: %s: %s\n", e.name.c_str(), std::strerror(e.err));
        std::fprintf(stderr, "ERROR: %s\n", "Error opening PCX file");
        return 1;
    } catch (const std::bad_alloc&) {
        failed.msg = "Out of memory";
    }
    report_console(console);
    if (failed.msg) {
        report_failure(failed, argc == 7 ? argv[6] : "standard input");
        return 1;
    }
    for (int page = 1; page <= job.pages; ++page) std::fprintf(stderr, "PAGE: %d %d\n", page, job.copies);
    return 0;
}
