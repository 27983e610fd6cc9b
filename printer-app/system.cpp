// The system the main loop runs, built here rather than by the framework's
// default system callback, so that the application decides what is safe:
//
//   - it listens on loopback names only (listen-hostname localhost,
//     127.0.0.1 or ::1), beside the main loop's own UNIX socket;
//   - it never advertises: no DNS-SD sub-types or names, no raw socket;
//   - it never sets the host name: the default callback hands
//     server-hostname to papplSystemSetHostName, which may rename the
//     machine when run as root; the option is ignored;
//   - the framework's "Add Printer" page, whose device list searches the
//     network, is never installed: a page of ours takes its path first;
//   - a client sub-command that finds no server asks the main loop to start
//     a private one in the background; that is refused, so nothing starts
//     a print service but "server" itself;
//   - the client sub-command "drivers" runs this callback too, and gets a
//     bare system with the drivers only: no listener, no state, a spool of
//     its own that is removed at exit.
#include <dlfcn.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "printer-app/app.h"
#include "printer-app/gate.h"

namespace dotapp {

namespace {

// The state file's name is the save callback's data for as long as the
// system runs: a string that outlives the callback.
std::string& state_file() {
    static std::string name;
    return name;
}

const char* option(const char* name, int n, cups_option_t* options) { return cupsGetOption(name, n, options); }

bool loopback(std::string_view host) {
    return host == "localhost" || host == "127.0.0.1" || host == "::1" || host == "[::1]";
}

std::string home() {
    if (const char* h = std::getenv("HOME")) return h;
    if (const passwd* pw = getpwuid(getuid())) return pw->pw_dir;
    return "/tmp";
}

// Where the main loop's own defaults put them: /var/spool and /var/lib for
// root, ~/.config for everybody else.
std::string default_spool() {
    return getuid() == 0 ? std::string("/var/spool/") + app_name : home() + "/.config/" + app_name + ".d";
}
std::string default_state() {
    return getuid() == 0 ? std::string("/var/lib/") + app_name + ".state" : home() + "/.config/" + app_name + ".state";
}

pappl_loglevel_t log_level(const char* value) {
    const std::string_view v = value ? value : "info";
    if (v == "debug") return PAPPL_LOGLEVEL_DEBUG;
    if (v == "warn") return PAPPL_LOGLEVEL_WARN;
    if (v == "error") return PAPPL_LOGLEVEL_ERROR;
    if (v == "fatal") return PAPPL_LOGLEVEL_FATAL;
    return PAPPL_LOGLEVEL_INFO;
}

bool refuse_add_printer(pappl_client_t* client, void*) {
    if (!papplClientRespond(client, HTTP_STATUS_FORBIDDEN, nullptr, "text/html", 0, 0)) return false;
    papplClientHTMLHeader(client, "Add Printer", 0);
    papplClientHTMLPuts(client,
                        "<div class=\"content\"><p>Printers are added with <code>dotjob-app add -d NAME -m DRIVER "
                        "-v file:///PATH</code>; this application does not search the network for "
                        "devices.</p></div>\n");
    papplClientHTMLFooter(client);
    return true;
}

// A printer keeps max-completed-jobs finished jobs (100) in its history, and
// the framework drops older ones in a clean-up of its own that, as this
// server runs on 1.3.1, never comes: every job would stay in memory and in
// the state file for good. So the clean-up runs every ten seconds; it keeps
// the jobs that ended in the last minute.
bool trim_job_history(pappl_system_t* system, void*) {
    papplSystemCleanJobs(system);
    return true;
}

// The spool folder lives until the process exits, which removes it.
std::string& client_spool() {
    static std::string dir;
    return dir;
}

pappl_system_t* client_system() {
    const char* tmp = std::getenv("TMPDIR");
    std::string& spool_dir = client_spool();
    spool_dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/dotjob-app-client-XXXXXX";
    if (!mkdtemp(spool_dir.data())) return nullptr;
    std::atexit([] { rmdir(client_spool().c_str()); });
    pappl_system_t* system = papplSystemCreate(PAPPL_SOPTIONS_MULTI_QUEUE | PAPPL_SOPTIONS_NO_TLS, app_name, 0, nullptr,
                                               spool_dir.c_str(), "-", PAPPL_LOGLEVEL_FATAL, nullptr, false);
    if (system)
        papplSystemSetPrinterDrivers(system, driver_count, drivers, nullptr, printer_created, driver_callback, nullptr);
    return system;
}

void refused(const char* what, const char* value) {
    std::fprintf(stderr, "%s: %s '%s' refused\n", app_name, what, value);
}

}  // namespace

void print_usage(void*) {
    std::puts(
        "Usage: dotjob-app SUB-COMMAND [OPTIONS] [FILENAME]\n"
        "       dotjob-app [OPTIONS] [FILENAME]\n"
        "\n"
        "Sub-commands:\n"
        "  add PRINTER      Add a printer (-d NAME -m DRIVER -v file:///PATH).\n"
        "  cancel           Cancel one or more jobs.\n"
        "  default          Set the default printer.\n"
        "  delete           Delete a printer.\n"
        "  drivers          List drivers.\n"
        "  jobs             List jobs.\n"
        "  modify           Modify a printer.\n"
        "  options          List printer options.\n"
        "  pause            Pause printing for a printer.\n"
        "  printers         List printers.\n"
        "  resume           Resume printing for a printer.\n"
        "  server           Run the server (localhost only).\n"
        "  shutdown         Shut a running server down.\n"
        "  status           Show server, printer or job status.\n"
        "  submit           Submit a file for printing.\n"
        "\n"
        "Options:\n"
        "  --help           Show this help.\n"
        "  --version        Show the program version.\n"
        "  -a               Cancel all jobs (cancel).\n"
        "  -d PRINTER       Specify printer.\n"
        "  -j JOB-ID        Specify job ID (cancel).\n"
        "  -m DRIVER-NAME   Specify driver (add/modify).\n"
        "  -n COPIES        Specify number of copies (submit).\n"
        "  -o NAME=VALUE    Specify option (add, modify, server, submit).\n"
        "  -u URI           Specify ipp: or ipps: printer or server.\n"
        "  -v DEVICE-URI    Specify file: device (add/modify).\n"
        "\n"
        "Server options: listen-hostname (localhost, 127.0.0.1 or ::1), server-port,\n"
        "spool-directory, state-file, log-file, log-level, log-max-size.\n"
        "Not offered: devices and autoadd, which search the network.");
}

pappl_system_t* create_system(int num_options, cups_option_t* options, void* cbdata) {
    const auto* context = static_cast<const app_context*>(cbdata);
    if (context && context->subcommand != "server") return client_system();

    if (const char* v = option("private-server", num_options, options); v && std::string_view(v) == "true") {
        std::fprintf(stderr, "%s: no server is running; start one with \"%s server\" or the service\n", app_name,
                     app_name);
        return nullptr;
    }
    const char* listen = option("listen-hostname", num_options, options);
    if (!listen) listen = "localhost";
    if (!loopback(listen)) {
        refused("listen-hostname", listen);
        return nullptr;
    }
    if (const char* v = option("server-hostname", num_options, options)) {
        std::fprintf(stderr, "%s: server-hostname '%s' ignored: the host name is never changed\n", app_name, v);
    }
    int port = 0;
    if (const char* v = option("server-port", num_options, options)) {
        char* end = nullptr;
        const long p = std::strtol(v, &end, 10);
        if (!end || *end || p < 0 || p > 65535) {
            refused("server-port", v);
            return nullptr;
        }
        port = static_cast<int>(p);
    }
    const char* spool = option("spool-directory", num_options, options);
    const std::string spool_dir = spool ? spool : default_spool();
    const char* state = option("state-file", num_options, options);
    state_file() = state ? state : default_state();
    // "-" is standard error, "syslog" the system log, anything else a file.
    const char* log_file = option("log-file", num_options, options);
    if (!log_file) log_file = "-";

    const pappl_soptions_t soptions =
        PAPPL_SOPTIONS_MULTI_QUEUE | PAPPL_SOPTIONS_WEB_INTERFACE | PAPPL_SOPTIONS_WEB_LOG | PAPPL_SOPTIONS_NO_TLS;
    pappl_system_t* system = papplSystemCreate(soptions, app_name, port, nullptr, spool_dir.c_str(), log_file,
                                               log_level(option("log-level", num_options, options)), nullptr, false);
    if (!system) return nullptr;
    if (!papplSystemAddListeners(system, listen)) {
        papplLog(system, PAPPL_LOGLEVEL_FATAL, "Unable to listen on '%s'.", listen);
        papplSystemDelete(system);
        return nullptr;
    }
    // The framework rotates its log at 1 MiB; 0 keeps one file.
    if (const char* v = option("log-max-size", num_options, options))
        papplSystemSetMaxLogSize(system, std::strtoul(v, nullptr, 10));

    // Set before the system runs, and never null: the main loop hands its
    // own footer on only to a system that has none.
    papplSystemSetFooterHTML(system, footer_html);
    pappl_version_t version{};
    papplCopyString(version.name, app_name, sizeof version.name);
    papplCopyString(version.sversion, app_version, sizeof version.sversion);
    version.version[0] = 1;
    papplSystemSetVersions(system, 1, &version);

    papplSystemSetPrinterDrivers(system, driver_count, drivers, nullptr, printer_created, driver_callback, system);
    papplSystemSetMIMECallback(system, sniff_format, nullptr);
    papplSystemAddMIMEFilter(system, pcx_format, pcl_format, print_pcx_document, nullptr);
    papplSystemAddMIMEFilter(system, dcx_format, pcl_format, print_pcx_document, nullptr);
    papplSystemAddMIMEFilter(system, "application/octet-stream", pcl_format, print_octet_stream, nullptr);
    // A filter to the drivers' format comes before the framework's own to
    // raster, so PNG is checked first (documents.cpp) and then handed to the
    // framework's reader, which 1.3.1 exports but does not declare.
    if (void* framework_png = dlsym(RTLD_DEFAULT, "_papplJobFilterPNG"))
        papplSystemAddMIMEFilter(system, "image/png", pcl_format, print_png_document, framework_png);
    else papplLog(system, PAPPL_LOGLEVEL_WARN, "PNG documents go to the framework unchecked: no reader of its found.");
    // The first page registered for a path is the one served.
    papplSystemAddResourceCallback(system, "/addprinter", "text/html", refuse_add_printer, nullptr);

    gate_start(system);
    if (!papplSystemAddTimerCallback(system, 0, 10, trim_job_history, nullptr))
        papplLog(system, PAPPL_LOGLEVEL_ERROR, "Unable to add the job history's timer.");
    papplSystemLoadState(system, state_file().c_str());
    papplSystemSetSaveCallback(system, reinterpret_cast<pappl_save_cb_t>(papplSystemSaveState),
                               const_cast<char*>(state_file().c_str()));
    // After the state, which may hold a DNS-SD name.
    papplSystemSetDNSSDName(system, nullptr);
    papplLog(system, PAPPL_LOGLEVEL_INFO, "%s %s on %s port %d, spool '%s', state '%s'.", app_name, app_version, listen,
             papplSystemGetHostPort(system), spool_dir.c_str(), state_file().c_str());
    return system;
}

}  // namespace dotapp
