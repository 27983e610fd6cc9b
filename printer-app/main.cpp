// dotjob-app: the framework's main loop runs every sub-command; main only
// refuses the two that search the network first. "devices" lists devices
// and "autoadd" adds what it finds: both send SNMP broadcasts and DNS-SD
// queries, so neither reaches the main loop.
#include <cstdio>
#include <cstring>
#include <string_view>

#include "printer-app/app.h"

namespace {

// The first argument that is neither an option nor an option's value, as the
// main loop finds its sub-command.
const char* find_subcommand(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (std::strcmp(a, "--") == 0) return i + 1 < argc ? argv[i + 1] : nullptr;
        if (a[0] != '-' || a[1] == '\0') return a;
        if (a[1] == '-') continue;
        // Options with a value: in the same argument, or the next one.
        for (const char* o = a + 1; *o; ++o)
            if (std::strchr("cdjmnouv", *o)) {
                if (o[1] == '\0') ++i;
                break;
            }
    }
    return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    dotapp::app_context context;
    if (const char* sub = find_subcommand(argc, argv)) {
        context.subcommand = sub;
        if (context.subcommand == "devices" || context.subcommand == "autoadd") {
            std::fprintf(stderr,
                         "dotjob-app: '%s' is not offered: it would search the network for printers.\n"
                         "Add a printer with: dotjob-app add -d NAME -m DRIVER -v file:///PATH\n",
                         sub);
            return 1;
        }
    }
    // No drivers here: the system callback sets them with the printer
    // creation callback of its own; no auto-add, so "add" names its driver.
    return papplMainloop(argc, argv, dotapp::app_version, dotapp::footer_html, 0, nullptr, nullptr,
                         dotapp::driver_callback, nullptr, nullptr, dotapp::create_system, dotapp::print_usage,
                         &context);
}
