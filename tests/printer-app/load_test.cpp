// dotjob-app under load: one server on localhost (a free port, a spool, state
// and log of its own under a scratch folder, stopped by its pid), three
// printers on file: folders, and a few hundred jobs of every kind it takes,
// sent by several clients at once with ipptool (and the app's submit beside
// them):
//
//   - PCX of every layout, DCX of a few pages, PNG and JPEG, in the settings
//     of both drivers; each prints exactly the bytes dotjob writes for the
//     same settings (PCX, DCX) or those it printed alone before the load
//     (PNG, JPEG), which are a well-formed PCL page;
//   - PWG and Apple raster streams, one at a time to a printer of their own,
//     as the gate takes them (gate.h): only while that printer is idle;
//   - damaged documents (headers cut or wrong, a DCX and a PNG cut short, a
//     JPEG without its image, a text file): each ends aborted with its
//     reason and message; PCX and JPEG cut short print what they hold;
//   - cancels: jobs held by their user, jobs the gate holds behind a long
//     one, and the long one while it prints, whose last page is ended.
//
// The server's resident memory after the load may exceed that after a
// warm-up batch of the same mix only by a stated margin; it shuts down with
// status 0 and, in the sanitizer build, no report; and a day-old history
// it reloads is trimmed to each printer's limit.
//
// The number of jobs is DOTJOB_LOAD_JOBS (CTest sets it per build).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app_server.h"
#include "pcl_reader.h"
#include "pcx_writer.h"

namespace {

using namespace testapp;

const std::string dotjob = DOTJOB_BIN;
const std::string ipp_dir = IPP_DIR;
const std::string raster_file = RASTER_FILE_BIN;
const char* const magick = "/usr/bin/convert";

// Info, not debug: a few hundred jobs' every attribute would be most of the
// server's work and hundreds of megabytes of log.
server srv{DOTJOB_APP_BIN, "info"};

int planned_jobs() {
    const char* v = std::getenv("DOTJOB_LOAD_JOBS");
    const int n = v ? std::atoi(v) : 300;
    return std::max(n, 40);
}

fs::path work(const std::string& name) { return srv.dir / "work" / name; }

void make(const std::string& cmd) {
    const ran r = sh("cd " + quote((srv.dir / "work").string()) + " && " + cmd);
    ASSERT_EQ(r.status, 0) << cmd << "\n" << r.out;
}

const std::vector<std::string> printers = {"laser", "laser4", "stream"};

class load_env : public ::testing::Environment {
  public:
    void SetUp() override {
        srv.dir = make_scratch("dotjob-app-load");
        ASSERT_FALSE(srv.dir.empty());
        for (const char* d : {"work", "jobs"}) fs::create_directories(srv.dir / d);
        for (const std::string& p : printers) fs::create_directories(srv.out(p));
        srv.port = free_port();
        srv.start();
        ASSERT_TRUE(answers(srv.port)) << slurp(srv.dir / "server.err");
        for (const std::string& p : printers) {
            const std::string driver = p == "laser4" ? "pcl4_laser" : "generic_pcl5e";
            const ran r = srv.app_cmd("add", srv.system_uri(),
                                      "-d " + p + " -m " + driver + " -v " + quote("file://" + srv.out(p).string()));
            ASSERT_EQ(r.status, 0) << r.out;
        }
        make_fixtures();
    }
    void TearDown() override {
        if (srv.alive()) srv.stop();
        // Kept on failure for whoever reads the log.
        if (!::testing::UnitTest::GetInstance()->Passed()) {
            std::printf("scratch kept: %s\n", srv.dir.c_str());
            return;
        }
        std::error_code ec;
        fs::remove_all(srv.dir, ec);
    }

  private:
    static void make_fixtures() {
        const std::string m = magick;
        // PCX of each layout: 24-bit, 256 colours, 256 greys, one bit,
        // sixteen colours in four planes, a large photo, and one cut short.
        make(m + " rose: -resize 300% -type TrueColor photo.pcx");
        make(m + " rose: -type Palette palette.pcx");
        testpcx::image grey = testpcx::typed(1, 8, 320, 240, 320);
        for (int y = 0; y < 240; ++y)
            for (int x = 0; x < 320; ++x) grey.data.push_back(static_cast<std::uint8_t>((x * 255 / 319 + y) % 256));
        for (int i = 0; i < 256; ++i) grey.palette.insert(grey.palette.end(), 3, static_cast<std::uint8_t>(i));
        testpcx::write_file(work("grey.pcx").string(), testpcx::encode(grey));
        testpcx::image mono = testpcx::mono(400, 300);
        for (std::size_t i = 0; i < mono.data.size(); ++i)
            mono.data[i] = static_cast<std::uint8_t>((i / 50) % 3 ? 0xF0 : 0x0F);
        testpcx::write_file(work("mono.pcx").string(), testpcx::encode(mono));
        testpcx::image ega = testpcx::typed(4, 1, 120, 80, 16);
        for (int i = 0; i < 48; ++i) ega.colormap.push_back(static_cast<std::uint8_t>(i * 5));
        for (int y = 0; y < 80; ++y)
            for (int p = 0; p < 4; ++p)
                for (int x = 0; x < 16; ++x) ega.data.push_back(static_cast<std::uint8_t>((x * 37 + y * 11) >> p));
        testpcx::write_file(work("ega.pcx").string(), testpcx::encode(ega));
        make(m + " -size 1600x1200 gradient:black-white -fill gray40 -draw 'circle 800,600 800,200' -type TrueColor " +
             "large.pcx");
        make("head -c $(( $(stat -c %s photo.pcx) * 3 / 5 )) photo.pcx > cut.pcx");
        make(m + " photo.pcx grey.pcx mono.pcx dcx:three.dcx && " + m + " palette.pcx ega.pcx dcx:two.dcx");
        // Pictures for the framework: grey and colour PNG, JPEG, one cut short.
        make(m +
             " -size 316x236 gradient:white-black -fill gray70 -draw 'circle 80,120 80,40' -fill gray20 -draw "
             "'rectangle 180,30 290,110' -colorspace Gray -depth 8 -units PixelsPerInch -density 300 picture.png");
        make(m + " rose: -resize 400% colour.png");
        make(m + " picture.png -quality 92 picture.jpg");
        make("head -c $(( $(stat -c %s picture.jpg) * 3 / 5 )) picture.jpg > cut.jpg");
        // Streams: the picture on a letter page.
        make("pngtopnm picture.png | ppmtopgm > picture.pgm && " + raster_file + " pwg picture.pgm picture.pwg && " +
             raster_file + " urf picture.pgm picture.urf");
        // Damaged: a window that is empty, a header cut short, text, a DCX cut
        // inside its first page, a PNG without its end, a JPEG with no image.
        testpcx::image small = testpcx::mono(64, 32);
        testpcx::write_file(work("window-empty.pcx").string(), testpcx::encode(testpcx::bounds(small, 40, 8, 0, 31)));
        testpcx::bytes cut_header = testpcx::encode(small);
        cut_header.resize(60);
        testpcx::write_file(work("header-cut.pcx").string(), cut_header);
        make("printf 'Dear printer,\\nthis is no picture.\\n' > note.txt");
        make("head -c 9000 three.dcx > cut.dcx");
        make("head -c $(( $(stat -c %s picture.png) - 20 )) picture.png > cut.png");
        make("head -c 100 picture.jpg > bad.jpg");
        // Long enough to be cancelled while it prints: forty pages, each laid
        // out and dithered from 800 × 1000 pixels at 600 dpi.
        make(m +
             " -size 800x1000 xc:white -fill gray50 -draw 'rectangle 100,100 700,900' -type TrueColor page.pcx && " +
             m + " $(for i in $(seq 40); do echo page.pcx; done) dcx:long.dcx");
    }
};

const auto* const env = ::testing::AddGlobalTestEnvironment(new load_env);

// --- the jobs ------------------------------------------------------------------

enum class ending { printed, aborted, canceled };

struct job {
    std::string name;  // job-name, and the name of its file on the device
    std::string printer;
    std::string document;  // in work/
    std::string format;    // ipptool's document-format; empty: the app's submit
    std::string options;   // submit's -o options, or print.test's attributes as name=value words
    std::string want;      // what it prints: a key of bytes_of(), or empty
    ending end = ending::printed;
    std::string reason, message;  // aborted: a reason it has, and its message
    bool page_ended = false;      // canceled while printing: its last page is ended
    // As it ran.
    std::string id, state, reasons, got_message;
};

struct setting {
    const char* printer;
    bool ipp;
    const char* options;
    const char* cli;  // dotjob's switches for the same settings
    int tray;         // the paper source the app sends after the page size; 0: none
};

// Both drivers' settings, as server_test holds them against dotjob.
const setting settings[] = {
    {"laser", false, "", "-g -r600 -c -pletter", 0},
    {"laser", false, "-o printer-resolution=300dpi", "-g -r300 -c -pletter", 0},
    {"laser", false,
     "-o media=iso_a4_210x297mm -o print-scaling=fit -o orientation-requested=4 -o printer-resolution=300dpi "
     "-o dotjob-compression=packbits -o dotjob-invert=true",
     "-g -i -r300 -c2 -pa4 -sfit -olandscape", 4},
    {"laser", false,
     "-o media=na_legal_8.5x14in -o print-scaling=none -o dotjob-position=top-left -o dotjob-tone=false "
     "-o dotjob-compression=none",
     "-r600 -c0 -plegal -snone -atop-left", 0},
    {"laser", true,
     "media=iso_a5_148x210mm scaling=auto orientation=3 resolution=300dpi tone=true invert=false compression=auto "
     "position=center",
     "-g -r300 -c -pa5 -sauto -oportrait", 0},
    {"laser", true,
     "media=na_number-10_4.125x9.5in scaling=fill orientation=5 resolution=600dpi tone=true invert=false "
     "compression=delta-row position=bottom",
     "-g -r600 -c3 -pcom10 -sfill -oreverse-landscape -abottom", 6},
    {"laser4", false, "-o media=na_executive_7.25x10.5in -o printer-resolution=150dpi", "-g -r150 -c2 -pexecutive", 0},
    {"laser4", true,
     "media=na_monarch_3.875x7.5in scaling=fit orientation=3 resolution=75dpi tone=false invert=true "
     "compression=none position=right",
     "-r75 -c0 -i -pmonarch -sfit -oportrait -aright", 0},
};

// Pictures go through the framework; what they print is what each printed
// alone, before the load.
struct picture_setting {
    const char* printer;
    bool ipp;
    const char* options;
};
const picture_setting picture_settings[] = {
    {"laser", false, "-o printer-resolution=300dpi"},
    {"laser", true,
     "media=iso_a5_148x210mm scaling=auto orientation=3 resolution=300dpi tone=true invert=false compression=auto "
     "position=center"},
    {"laser4", false, "-o printer-resolution=150dpi"},
};

const char* const letter_attrs =
    "media=na_letter_8.5x11in scaling=auto orientation=3 resolution=300dpi tone=true invert=false "
    "compression=auto position=center";

struct damage {
    const char* document;
    const char* format;   // ipptool's; empty: the app's submit
    const char* options;  // submit's; ipptool's are those of a letter page
    const char* reason;
    const char* message;
};
const damage damages[] = {
    {"window-empty.pcx", "image/x-pcx", "", "document-format-error", "Invalid PCX header"},
    {"header-cut.pcx", "application/octet-stream", "", "document-format-error", "Error reading PCX header"},
    {"note.txt", "application/octet-stream", "", "document-format-error",
     "The document is neither PCX, DCX, PNG, JPEG nor raster"},
    {"cut.dcx", "", "", "document-format-error", "Error reading PCX header"},
    {"cut.png", "image/png", "", "document-format-error", "The PNG image is cut short"},
    // The framework's own message for a JPEG it cannot read.
    {"bad.jpg", "image/jpeg", "", "document-format-error", "Job aborted."},
    // Whole, but 24-bit colour prints only as it looks.
    {"photo.pcx", "", "-o dotjob-tone=false", "document-unprintable-error", "Unsupported image type, skipping print!"},
};

std::string format_of(const std::string& document) {
    const std::string ext = document.substr(document.rfind('.') + 1);
    if (ext == "pcx") return "image/x-pcx";
    if (ext == "dcx") return "image/x-dcx";
    if (ext == "png") return "image/png";
    if (ext == "jpg") return "image/jpeg";
    return "application/octet-stream";
}

std::string cli_key(const std::string& document, const setting& s) {
    return "cli|" + document + "|" + s.cli + "|" + std::to_string(s.tray);
}
std::string alone_key(const std::string& document, const picture_setting& s) {
    return std::string("alone|") + document + "|" + s.printer + "|" + s.options;
}

job print_job(int n, const std::string& document, const setting& s) {
    job j;
    j.name = "j" + std::to_string(n) + "-" + document;
    j.printer = s.printer;
    j.document = document;
    // Every other ipptool job leaves its format to the server's typing.
    j.format = s.ipp ? (n % 2 ? format_of(document) : "application/octet-stream") : "";
    j.options = s.options;
    j.want = cli_key(document, s);
    return j;
}

job picture_job(int n, const std::string& document, const picture_setting& s) {
    job j;
    j.name = "j" + std::to_string(n) + "-" + document;
    j.printer = s.printer;
    j.document = document;
    j.format = s.ipp ? format_of(document) : "";
    j.options = s.options;
    j.want = alone_key(document, s);
    return j;
}

// The spooled jobs, in a fixed order of a fixed shuffle: about seven in ten
// PCX or DCX, two in ten pictures, one in ten damaged.
std::vector<job> plan(int count) {
    const std::vector<std::string> pcx = {"photo.pcx", "palette.pcx", "grey.pcx", "mono.pcx",
                                          "ega.pcx",   "large.pcx",   "cut.pcx"};
    const std::vector<std::string> dcx = {"three.dcx", "two.dcx"};
    // Without tone printing, the layouts dotjob prints so: one bit, sixteen
    // and 256 colours.
    const std::vector<std::string> classic = {"palette.pcx", "grey.pcx", "mono.pcx", "ega.pcx", "two.dcx"};
    const std::vector<std::string> pictures = {"picture.png", "colour.png", "picture.jpg", "cut.jpg"};
    std::mt19937 rng(20240601);
    std::vector<job> jobs;
    for (int n = 0; n < count; ++n) {
        const auto roll = static_cast<unsigned>(rng() % 20);
        const auto pick = static_cast<unsigned>(rng());
        const setting& s = settings[(pick / 8) % std::size(settings)];
        if (roll < 14 && std::string(s.cli).find("-g") == std::string::npos) {
            jobs.push_back(print_job(n, classic[pick % classic.size()], s));
        } else if (roll < 11) {
            jobs.push_back(print_job(n, pcx[pick % pcx.size()], s));
        } else if (roll < 14) {
            jobs.push_back(print_job(n, dcx[pick % dcx.size()], s));
        } else if (roll < 18) {
            jobs.push_back(picture_job(n, pictures[pick % pictures.size()],
                                       picture_settings[(pick / 8) % std::size(picture_settings)]));
        } else {
            const damage& d = damages[pick % std::size(damages)];
            job j;
            j.name = "j" + std::to_string(n) + "-" + d.document;
            j.printer = pick % 3 == 0 ? "laser4" : "laser";
            j.document = d.document;
            j.format = d.format;
            j.options = *d.format ? (j.printer == "laser4" ? settings[7].options : letter_attrs) : d.options;
            j.end = ending::aborted;
            j.reason = d.reason;
            j.message = d.message;
            jobs.push_back(j);
        }
    }
    return jobs;
}

// --- talking to the server -------------------------------------------------------

std::map<std::string, std::string> attributes(const std::string& words) {
    std::map<std::string, std::string> vars;
    std::istringstream in(words);
    for (std::string w; in >> w;) vars[w.substr(0, w.find('='))] = w.substr(w.find('=') + 1);
    return vars;
}

// A Print-Job with the attributes of submit's -o options, each of its type,
// written once per set of options to work/; its name there.
std::string print_test_for(const std::string& options) {
    static const std::map<std::string, std::string> types = {
        {"media", "keyword"},
        {"print-scaling", "keyword"},
        {"orientation-requested", "enum"},
        {"printer-resolution", "resolution"},
        {"copies", "integer"},
        {"dotjob-tone", "boolean"},
        {"dotjob-invert", "boolean"},
        {"dotjob-compression", "keyword"},
        {"dotjob-position", "keyword"},
    };
    static std::mutex mutex;
    const std::string name = "print-" + std::to_string(std::hash<std::string>{}(options)) + ".test";
    std::lock_guard lock(mutex);
    if (fs::exists(work(name))) return name;
    std::string attrs;
    std::istringstream in(options);
    for (std::string w; in >> w;) {
        if (w == "-o") continue;
        const std::string attr = w.substr(0, w.find('='));
        attrs += "  ATTR " + types.at(attr) + " " + attr + " " + w.substr(w.find('=') + 1) + "\n";
    }
    std::ofstream(work(name)) << "{\n  OPERATION Print-Job\n  GROUP operation-attributes-tag\n"
                                 "  ATTR charset attributes-charset utf-8\n"
                                 "  ATTR naturalLanguage attributes-natural-language en\n"
                                 "  ATTR uri printer-uri $uri\n  ATTR name requesting-user-name $user\n"
                                 "  ATTR name job-name $jobname\n  ATTR mimeMediaType document-format $format\n"
                                 "  GROUP job-attributes-tag\n"
                              << attrs
                              << "  FILE $filename\n  STATUS successful-ok\n  EXPECT job-id OF-TYPE integer\n"
                                 "  DISPLAY job-id\n}\n";
    return name;
}

// Sends a job as planned; its id, or empty when it was refused. `at_once`:
// from one of several clients at once, where a job planned for the app's
// submit goes by ipptool with the same attributes. The framework's submit
// asks Get-Printer-Attributes first, and PAPPL 1.3.1 now and then (about one
// in a thousand, under ten clients at once, printing or not) answers that
// with fewer bytes than its Content-Length: the client waits for the
// server's 30-second timeout and sends the job again on a new connection,
// at times without its options. No code of the app's runs in that request
// (it comes with ipptool alone too, on an idle printer); the app's submit
// runs in the rounds of cancels here and in server_test.
std::string send(const job& j, bool at_once = false) {
    if (j.format.empty() && at_once) {
        return display(
            ipptool((srv.dir / "work").string(), srv.uri(j.printer), print_test_for(j.options),
                    {{"filename", work(j.document).string()}, {"format", format_of(j.document)}, {"jobname", j.name}}),
            "job-id");
    }
    if (j.format.empty()) {
        // The app's submit names the job after its file.
        const fs::path copy = srv.dir / "jobs" / j.name;
        std::error_code ec;
        fs::create_hard_link(work(j.document), copy, ec);
        const ran r = srv.app_cmd("submit", srv.uri(j.printer), j.options + " " + quote(copy.string()));
        return r.status == 0 ? first_line(r.out) : "";
    }
    std::map<std::string, std::string> vars = attributes(j.options);
    vars["filename"] = work(j.document).string();
    vars["format"] = j.format;
    vars["jobname"] = j.name;
    return display(ipptool(ipp_dir, srv.uri(j.printer), "print.test", vars), "job-id");
}

// ipptool -c's rows: comma-separated, a value with a comma in quotes.
std::vector<std::vector<std::string>> csv_rows(const std::string& text) {
    std::vector<std::vector<std::string>> rows;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> row(1);
        bool quoted = false;
        for (char c : line) {
            if (c == '"') quoted = !quoted;
            else if (c == ',' && !quoted) row.emplace_back();
            else row.back() += c;
        }
        rows.push_back(row);
    }
    return rows;
}

struct seen {
    std::string state, reasons, message;
};

// The jobs a printer keeps, by id.
std::map<std::string, seen> jobs_on(const std::string& printer, const std::string& which) {
    const ran r = sh("ipptool -c -d user=" + quote(user()) + " -d which=" + which + " " + quote(srv.uri(printer)) +
                     " " + quote(ipp_dir + "/jobs.test"));
    std::map<std::string, seen> jobs;
    for (const auto& row : csv_rows(r.out))
        if (row.size() == 4 && row[0] != "job-id") jobs[row[0]] = {row[1], row[2], row[3]};
    return jobs;
}

bool over(const std::string& state) { return state == "completed" || state == "aborted" || state == "canceled"; }

// Waits until every job has ended, ten minutes at most, noting how each
// ended as soon as it is seen (a trimmed history forgets it later). A log
// past 256 MiB ends the wait: a server that writes so much is stuck.
void wait_all(std::vector<job*> jobs) {
    const auto deadline = clock_type::now() + 600s;
    std::error_code ec;
    while (clock_type::now() < deadline && fs::file_size(srv.dir / "server.log", ec) < (256u << 20)) {
        std::map<std::string, std::map<std::string, seen>> now;
        for (const std::string& p : printers) now[p] = jobs_on(p, "all");
        bool done = true;
        for (job* j : jobs) {
            if (j->id.empty() || over(j->state)) continue;
            auto it = now[j->printer].find(j->id);
            if (it != now[j->printer].end())
                j->state = it->second.state, j->reasons = it->second.reasons, j->got_message = it->second.message;
            done = done && over(j->state);
        }
        if (done) return;
        std::this_thread::sleep_for(300ms);
    }
}

std::string state_of(const std::string& printer, const std::string& id) {
    return display(ipptool(ipp_dir, srv.uri(printer), "job.test", {{"jobid", id}}), "job-state");
}

// Waits, two minutes at most, until the printer is idle and takes new jobs
// (its gate is open).
bool wait_open(const std::string& printer) {
    const auto deadline = clock_type::now() + 120s;
    while (clock_type::now() < deadline) {
        const std::string t = ipptool(ipp_dir, srv.uri(printer), "printer.test", {});
        if (display(t, "printer-state") == "idle" && display(t, "printer-state-reasons") == "none") return true;
        std::this_thread::sleep_for(100ms);
    }
    return false;
}

struct memory {
    long rss = 0, peak = 0;  // KiB: VmRSS and VmHWM
};

memory memory_of(pid_t pid) {
    memory m;
    std::istringstream in(slurp("/proc/" + std::to_string(pid) + "/status"));
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("VmRSS:", 0) == 0) m.rss = std::atol(line.c_str() + 6);
        if (line.rfind("VmHWM:", 0) == 0) m.peak = std::atol(line.c_str() + 6);
    }
    return m;
}

int history() {
    int n = 0;
    for (const std::string& p : printers) n += static_cast<int>(jobs_on(p, "completed").size());
    return n;
}

// A sanitizer's report in what the server wrote to standard error.
std::string sanitizer_report() {
    const std::string err = slurp(srv.dir / "server.err");
    for (const char* mark : {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:"}) {
        const std::size_t at = err.find(mark);
        if (at != std::string::npos) return err.substr(at > 200 ? at - 200 : 0, 4000);
    }
    return "";
}

// --- what the jobs print -----------------------------------------------------

std::mutex bytes_mutex;
std::map<std::string, std::string> bytes_by_key;  // the alone prints; dotjob's, made once

// What dotjob writes for the same settings, with the tray's paper source
// just after the page size as the app sends it.
std::string bytes_of(const std::string& key) {
    {
        std::lock_guard lock(bytes_mutex);
        auto it = bytes_by_key.find(key);
        if (it != bytes_by_key.end()) return it->second;
    }
    if (key.rfind("cli|", 0) != 0) return "";
    std::vector<std::string> part;
    std::istringstream in(key);
    for (std::string p; std::getline(in, p, '|');) part.push_back(p);
    const fs::path out = srv.dir / "work" / ("cli-" + std::to_string(std::hash<std::string>{}(key)) + ".prn");
    const ran r = sh(quote(dotjob) + " " + quote(work(part[1]).string()) + " " + quote(out.string()) + " " + part[2]);
    std::string want = r.status == 0 ? slurp(out) : "";
    const int tray = std::atoi(part[3].c_str());
    if (tray && !want.empty()) want.insert(want.find('A', 2) + 1, "\x1b&l" + std::to_string(tray) + "H");
    std::lock_guard lock(bytes_mutex);
    return bytes_by_key[key] = want;
}

fs::path device_file(const job& j) { return srv.out(j.printer) / (j.name + ".prn"); }

// A one-page job of the raster path: whole, ended, with ink, within the
// page's rows.
std::string page_problem(const std::string& bytes, int rows) {
    const testpcl::decoded d = testpcl::decode(bytes);
    if (!d.problem.empty()) return d.problem;
    if (!d.ended || d.after_end !=
                        "\x1b"
                        "E")
        return "not ended by end-raster and a reset";
    std::size_t pages = 0;
    for (std::size_t at = bytes.find(testpcl::end_raster); at != std::string::npos;
         at = bytes.find(testpcl::end_raster, at + 1))
        ++pages;
    if (pages != 1) return std::to_string(pages) + " pages";
    if (d.rows.empty() || static_cast<int>(d.rows.size()) > rows)
        return std::to_string(d.rows.size()) + " rows for a page of " + std::to_string(rows);
    if (std::none_of(d.rows.begin(), d.rows.end(), [](const testpcl::bytes& r) { return !r.empty(); })) return "no ink";
    return "";
}

// Rows of a sheet within the printable area: 0.2 inch off top and bottom.
int sheet_rows(double inches, int dpi) { return static_cast<int>(inches * dpi + 0.5) - 2 * (dpi / 5); }

// --- the clients -----------------------------------------------------------

// Sends jobs[from, to) from `clients` threads at once, each taking the next.
void send_all(std::vector<job>& jobs, std::size_t from, std::size_t to, int clients) {
    std::atomic<std::size_t> next{from};
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c)
        threads.emplace_back([&] {
            for (std::size_t i; (i = next++) < to;) jobs[i].id = send(jobs[i], true);
        });
    for (auto& t : threads) t.join();
}

// Streams, one at a time to a printer of their own, each when it is idle;
// a stream the gate turns away is sent again.
void send_streams(std::vector<job>& streams, std::size_t from, std::size_t to, int& refused) {
    for (std::size_t i = from; i < to; ++i) {
        job& j = streams[i];
        for (int attempt = 0; attempt < 30 && j.id.empty(); ++attempt) {
            if (!wait_open(j.printer)) break;
            j.id =
                display(ipptool(ipp_dir, srv.uri(j.printer), "stream.test",
                                {{"filename", work(j.document).string()}, {"format", j.format}, {"jobname", j.name}}),
                        "job-id");
            if (j.id.empty()) ++refused;
        }
        // The next is sent once this one is over and the gate open again.
    }
}

job stream_job(int n) {
    job j;
    j.document = n % 2 ? "picture.urf" : "picture.pwg";
    j.name = "s" + std::to_string(n) + "-" + j.document;
    j.printer = "stream";
    j.format = n % 2 ? "image/urf" : "image/pwg-raster";
    j.want = "alone|" + j.document + "|stream";
    return j;
}

// One round of cancels: a long job that is cancelled once it prints, two
// jobs the gate holds behind it cancelled first, and a job its user holds.
struct cancel_round {
    job long_one, behind[2], held;
    std::string problem;  // what went wrong on the way
};

void run_cancels(cancel_round& r, int n) {
    const std::string tag = "c" + std::to_string(n);
    r.long_one.name = tag + "-long.dcx";
    r.long_one.printer = "laser";
    r.long_one.document = "long.dcx";
    // Fifty collated copies of forty pages: seconds of printing at the least.
    r.long_one.options = "-o print-scaling=fit -o copies=50";
    r.long_one.end = ending::canceled;
    r.long_one.page_ended = true;
    r.long_one.id = send(r.long_one);
    const fs::path out = device_file(r.long_one);
    const auto deadline = clock_type::now() + 180s;
    while (clock_type::now() < deadline && (!fs::exists(out) || fs::file_size(out) < 200000))
        std::this_thread::sleep_for(20ms);
    if (!fs::exists(out) || fs::file_size(out) < 200000) r.problem += "the long job never printed; ";
    for (int k = 0; k < 2; ++k) {
        job& b = r.behind[k];
        b.name = tag + "-behind" + std::to_string(k) + ".pcx";
        b.printer = "laser";
        b.document = "mono.pcx";
        b.end = ending::canceled;
        b.id = send(b);
        // The gate holds every job that comes while another prints.
        const std::string st = state_of(b.printer, b.id);
        if (st != "pending-held") r.problem += b.name + " was " + st + " behind the long job; ";
    }
    r.held.name = tag + "-held.pcx";
    r.held.printer = "laser4";
    r.held.document = "mono.pcx";
    r.held.format = "image/x-pcx";
    r.held.end = ending::canceled;
    r.held.id = display(
        ipptool(ipp_dir, srv.uri(r.held.printer), "hold.test",
                {{"filename", work(r.held.document).string()}, {"format", r.held.format}, {"jobname", r.held.name}}),
        "job-id");
    if (const std::string st = state_of(r.held.printer, r.held.id); st != "pending-held")
        r.problem += "the held job was " + st + "; ";
    // By the app's cancel and by ipptool's Cancel-Job.
    auto app_cancel = [&](const job& j) {
        const ran c = srv.app_cmd("cancel", srv.uri(j.printer), "-j " + j.id);
        if (c.status != 0) r.problem += "cancel " + j.name + ": " + c.out + "; ";
    };
    app_cancel(r.behind[0]);
    if (ipptool(ipp_dir, srv.uri("laser"), "cancel.test", {{"jobid", r.behind[1].id}}).find("[PASS]") ==
        std::string::npos)
        r.problem += "Cancel-Job of " + r.behind[1].name + " failed; ";
    app_cancel(r.held);
    app_cancel(r.long_one);
}

// --- the run, shared by the tests below, which run in order -------------------------

struct run {
    std::vector<job> jobs, streams;
    std::vector<cancel_round> rounds;
    std::size_t warm_up = 0;
    memory after_warm_up, after_all;
    int history_warm_up = 0, history_all = 0;
    int refused_streams = 0;
    double warm_up_seconds = 0, load_seconds = 0;
};
run the_run;

void check_job(const job& j) {
    SCOPED_TRACE(j.name + " (job " + j.id + " on " + j.printer + ")");
    ASSERT_FALSE(j.id.empty()) << "not taken";
    const fs::path out = device_file(j);
    switch (j.end) {
    case ending::printed: {
        ASSERT_EQ(j.state, "completed") << j.reasons << ": " << j.got_message;
        const std::string want = bytes_of(j.want);
        ASSERT_FALSE(want.empty()) << "nothing to hold it against: " << j.want;
        const std::string got = slurp(out);
        EXPECT_TRUE(got == want) << got.size() << " bytes printed, " << want.size() << " wanted";
        break;
    }
    case ending::aborted:
        EXPECT_EQ(j.state, "aborted");
        EXPECT_NE(j.reasons.find(j.reason), std::string::npos) << j.reasons;
        EXPECT_EQ(j.got_message, j.message);
        break;
    case ending::canceled:
        EXPECT_EQ(j.state, "canceled");
        if (!j.page_ended) {
            EXPECT_TRUE(!fs::exists(out) || fs::file_size(out) == 0) << "a queued job printed";
            break;
        }
        {
            const std::string bytes = slurp(out);
            // The last page's raster is whole and ended, and the printer reset.
            const std::size_t last = bytes.rfind("\x1b*r1A");
            ASSERT_NE(last, std::string::npos);
            const testpcl::decoded d = testpcl::decode(bytes.substr(last));
            EXPECT_EQ(d.problem, "");
            EXPECT_TRUE(d.ended);
            EXPECT_EQ(d.after_end,
                      "\x1b"
                      "E");
        }
        break;
    }
}

// PNG, JPEG and streams printed alone before the load: what each prints
// under it too, and a well-formed page.
TEST(Load, PicturesAndStreamsPrintedAloneAreWholePages) {
    struct alone {
        std::string key;
        job j;
        int rows;
    };
    std::vector<alone> prints;
    int n = 0;
    for (const char* document : {"picture.png", "colour.png", "picture.jpg", "cut.jpg"})
        for (const picture_setting& s : picture_settings) {
            job j = picture_job(n++, document, s);
            j.name = "alone-" + j.name;
            const bool a5 = std::string(s.options).find("a5") != std::string::npos;
            const int dpi = std::string(s.options).find("150dpi") != std::string::npos ? 150 : 300;
            prints.push_back({j.want, j, sheet_rows(a5 ? 210 / 25.4 : 11, dpi)});
        }
    for (int k = 0; k < 2; ++k) {
        job j = stream_job(k);
        j.name = "alone-" + j.name;
        prints.push_back({j.want, j, sheet_rows(11, 300)});
    }
    for (alone& a : prints) {
        SCOPED_TRACE(a.j.name);
        if (a.j.printer == "stream") {
            ASSERT_TRUE(wait_open(a.j.printer));
            a.j.id = display(
                ipptool(ipp_dir, srv.uri(a.j.printer), "stream.test",
                        {{"filename", work(a.j.document).string()}, {"format", a.j.format}, {"jobname", a.j.name}}),
                "job-id");
        } else {
            a.j.id = send(a.j);
        }
        ASSERT_FALSE(a.j.id.empty());
        wait_all({&a.j});
        ASSERT_EQ(a.j.state, "completed") << a.j.got_message;
        const std::string bytes = slurp(device_file(a.j));
        EXPECT_EQ(page_problem(bytes, a.rows), "");
        std::lock_guard lock(bytes_mutex);
        bytes_by_key[a.key] = bytes;
    }
}

TEST(Load, EveryJobFromSeveralClientsAtOnceEndsAsItShould) {
    run& r = the_run;
    const int count = planned_jobs();
    constexpr int clients = 6;
    r.jobs = plan(count);
    r.warm_up = r.jobs.size() / 5;
    for (int n = 0; n < std::max(4, count / 30); ++n) r.streams.push_back(stream_job(n));
    r.rounds.resize(static_cast<std::size_t>(std::max(1, count / 100)));

    // A warm-up batch of the same mix, from as many clients: what the server
    // holds after it is the measure of what it holds after the rest.
    const auto t0 = clock_type::now();
    send_all(r.jobs, 0, r.warm_up, clients);
    std::vector<job*> warm;
    for (std::size_t i = 0; i < r.warm_up; ++i) warm.push_back(&r.jobs[i]);
    send_streams(r.streams, 0, 1, r.refused_streams);
    warm.push_back(&r.streams[0]);
    wait_all(warm);
    r.warm_up_seconds = std::chrono::duration<double>(clock_type::now() - t0).count();
    r.after_warm_up = memory_of(srv.pid);
    r.history_warm_up = history();

    // The rest, with streams and rounds of cancels beside the clients.
    const auto t1 = clock_type::now();
    std::thread streams([&] { send_streams(r.streams, 1, r.streams.size(), r.refused_streams); });
    std::thread cancels([&] {
        for (std::size_t k = 0; k < r.rounds.size(); ++k) run_cancels(r.rounds[k], static_cast<int>(k));
    });
    send_all(r.jobs, r.warm_up, r.jobs.size(), clients);
    streams.join();
    cancels.join();
    std::vector<job*> all;
    for (job& j : r.jobs) all.push_back(&j);
    for (job& j : r.streams) all.push_back(&j);
    for (cancel_round& c : r.rounds)
        for (job* j : {&c.long_one, &c.behind[0], &c.behind[1], &c.held}) all.push_back(j);
    wait_all(all);
    r.load_seconds = std::chrono::duration<double>(clock_type::now() - t1).count();
    r.after_all = memory_of(srv.pid);
    r.history_all = history();

    for (const cancel_round& c : r.rounds) EXPECT_EQ(c.problem, "");
    for (const job* j : all) check_job(*j);
    EXPECT_TRUE(srv.alive());
    const std::string log = srv.log();
    EXPECT_EQ(log.find("PNG: Read Error"), std::string::npos);

    int printed = 0, aborted = 0, canceled = 0;
    for (const job* j : all) (j->end == ending::printed ? printed : j->end == ending::aborted ? aborted : canceled)++;
    std::printf(
        "jobs: %zu (%d printed, %d aborted, %d canceled; %zu streams, %d turned away and sent again)\n"
        "warm-up: %zu jobs in %.1f s; the rest in %.1f s\n",
        all.size(), printed, aborted, canceled, r.streams.size(), r.refused_streams, r.warm_up, r.warm_up_seconds,
        r.load_seconds);
}

// The server keeps every finished job in its history (until it trims it to
// each printer's limit a minute after it ended), a few KiB each; anything
// else that stayed per job, a page's buffer or a picture's pixels, is
// hundreds of KiB. So the margin: what the records held since the warm-up
// take at 16 KiB each (sanitizer builds pad every allocation), and 8 MiB for
// what the allocators keep for the threads of the busiest moment.
TEST(Load, MemoryAfterTheLoadStaysNearItsWarmUp) {
    const run& r = the_run;
    ASSERT_GT(r.after_warm_up.rss, 0);
    const long records = std::max(0, r.history_all - r.history_warm_up);
    const long margin = 8 * 1024 + 16 * records;
    std::printf(
        "memory: after the warm-up %ld KiB (peak %ld KiB), %d jobs kept; after all %ld KiB (peak %ld KiB), "
        "%d kept; margin %ld KiB\n",
        r.after_warm_up.rss, r.after_warm_up.peak, r.history_warm_up, r.after_all.rss, r.after_all.peak, r.history_all,
        margin);
#ifdef DOTJOB_SANITIZED
    // AddressSanitizer holds freed blocks back (256 MiB of them) to catch a
    // use after free, so resident memory grows with the jobs whatever the
    // server keeps; its leak check at the shutdown below stands for this one.
    GTEST_SKIP() << "freed memory is held in quarantine";
#endif
    EXPECT_LE(r.after_all.rss, r.after_warm_up.rss + margin);
}

TEST(Load, ShutsDownWithStatusZeroAndNoSanitizerReport) {
    ASSERT_TRUE(srv.alive());
    const ran r = srv.app_cmd("shutdown", srv.system_uri(), "");
    EXPECT_EQ(r.status, 0) << r.out;
    const int st = srv.reap(60s);
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << "wait status " << st;
    EXPECT_EQ(sanitizer_report(), "");
}

// The state as a server would find it a day later, with a history limit of
// 20 jobs a printer: what it keeps of the history is trimmed to that.
TEST(Load, ADayOldHistoryIsTrimmedToEachPrintersLimit) {
    ASSERT_FALSE(srv.alive());
    const fs::path state = srv.dir / "app.state";
    // Line by line: each printer's block, its limit, and its jobs' times.
    std::istringstream in(slurp(state));
    std::string aged, printer;
    std::map<std::string, std::size_t> before;  // the jobs each printer's history held
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("<Printer ", 0) == 0) {
            const std::size_t at = line.find(" name=\"") + 7;
            printer = line.substr(at, line.find('"', at) - at);
        } else if (line.rfind("MaxCompletedJobs ", 0) == 0) {
            line = "MaxCompletedJobs 20";
        } else if (line.rfind("Job ", 0) == 0) {
            ++before[printer];
            for (const std::string attr : {" completed=\"", " created=\"", " processing=\""}) {
                const std::size_t at = line.find(attr);
                if (at == std::string::npos) continue;
                const std::size_t from = at + attr.size(), to = line.find('"', from);
                line.replace(from, to - from, std::to_string(std::stoll(line.substr(from, to - from)) - 86400));
            }
        }
        aged += line + "\n";
    }
    {
        std::ofstream f(state, std::ios::binary | std::ios::trunc);
        f << aged;
    }
    ASSERT_GT(before["laser"], 20u) << "too few jobs for the limit to trim";
    srv.start();
    ASSERT_TRUE(answers(srv.port)) << slurp(srv.dir / "server.err");
    const auto deadline = clock_type::now() + 120s;
    std::map<std::string, std::size_t> now;
    while (clock_type::now() < deadline) {
        bool trimmed = true;
        for (const std::string& p : printers) trimmed = (now[p] = jobs_on(p, "completed").size()) <= 20 && trimmed;
        if (trimmed) break;
        std::this_thread::sleep_for(500ms);
    }
    for (const std::string& p : printers)
        EXPECT_LE(now[p], 20u) << p << " kept " << now[p] << " of " << before[p] << " finished jobs";
    const int st = srv.stop();
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << "wait status " << st;
    EXPECT_EQ(sanitizer_report(), "");
}

}  // namespace
