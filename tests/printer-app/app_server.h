// dotjob-app's server for the tests that run it end to end: one server on
// localhost (a free port, a spool, state and log of its own under a scratch
// folder), started and stopped by its pid, and the clients that talk to it
// (the app's own sub-commands and ipptool), their output captured. Nothing
// here listens anywhere but on the loopback or asks for devices.
#pragma once

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace testapp {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using clock_type = std::chrono::steady_clock;

inline std::string quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

inline std::string slurp(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

inline std::string first_line(const std::string& s) { return s.substr(0, s.find('\n')); }

struct ran {
    int status = -1;
    std::string out;
};

// A shell command line, both streams captured together. Safe from several
// threads at once (popen is).
inline ran sh(const std::string& cmd) {
    ran r;
    FILE* p = ::popen(("{ " + cmd + "; } 2>&1 </dev/null").c_str(), "r");
    if (!p) return r;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
    const int raw = ::pclose(p);
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return r;
}

inline int free_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

inline bool answers(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}

// A scratch folder of its own under TMPDIR (or /tmp); empty when none could
// be made.
inline fs::path make_scratch(const std::string& prefix) {
    const char* tmp = std::getenv("TMPDIR");
    std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + prefix + "-XXXXXX";
    return ::mkdtemp(tmpl.data()) ? fs::path(tmpl) : fs::path();
}

inline std::string user() { return first_line(sh("id -un").out); }

// The server: its program, scratch folder, port and pid.
struct server {
    std::string app;  // the dotjob-app program
    std::string log_level;
    fs::path dir;
    int port = 0;
    pid_t pid = -1;

    explicit server(std::string program, std::string level = "debug")
        : app(std::move(program)), log_level(std::move(level)) {}

    std::string system_uri() const { return "ipp://localhost:" + std::to_string(port) + "/ipp/system"; }
    std::string uri(const std::string& printer) const {
        return "ipp://localhost:" + std::to_string(port) + "/ipp/print/" + printer;
    }
    fs::path out(const std::string& printer) const { return dir / ("out-" + printer); }
    std::string log() const { return slurp(dir / "server.log"); }
    bool alive() const { return pid > 0 && ::kill(pid, 0) == 0; }

    // Runs a sub-command of the app against the server, in the server's home
    // and temporary folder: a sub-command that ignores -u finds the server by
    // its socket there, which for a user other than root lies in TMPDIR.
    ran app_cmd(const std::string& sub, const std::string& target, const std::string& args) const {
        return sh("cd " + quote(dir.string()) + " && HOME=" + quote((dir / "home").string()) + " TMPDIR=" +
                  quote((dir / "tmp").string()) + " " + quote(app) + " " + sub + " -u " + quote(target) + " " + args);
    }

    // Starts the server on `port` with dir's spool, state and log (its
    // standard error in server.err), and waits for its first answer, half a
    // minute at most.
    void start() {
        for (const char* d : {"spool", "home", "tmp"}) fs::create_directories(dir / d);
        pid = ::fork();
        if (pid == 0) {
            const std::string home = (dir / "home").string(), tmpdir = (dir / "tmp").string();
            ::setenv("HOME", home.c_str(), 1);
            ::setenv("TMPDIR", tmpdir.c_str(), 1);
            const std::string port_opt = "server-port=" + std::to_string(port);
            const std::string spool = "spool-directory=" + (dir / "spool").string();
            const std::string state = "state-file=" + (dir / "app.state").string();
            const std::string log_opt = "log-file=" + (dir / "server.log").string();
            const std::string level = "log-level=" + log_level;
            const std::string err = (dir / "server.err").string();
            if (!std::freopen(err.c_str(), "a", stderr) || !std::freopen("/dev/null", "w", stdout)) std::_Exit(126);
            ::execl(app.c_str(), app.c_str(), "server", "-o", "listen-hostname=localhost", "-o", port_opt.c_str(), "-o",
                    spool.c_str(), "-o", state.c_str(), "-o", log_opt.c_str(), "-o", level.c_str(), "-o",
                    "log-max-size=0", static_cast<char*>(nullptr));
            std::_Exit(127);
        }
        const auto deadline = clock_type::now() + 30s;
        while (!answers(port) && alive() && clock_type::now() < deadline) std::this_thread::sleep_for(20ms);
    }

    // Waits for the server to exit, SIGKILL once `grace` has passed; its wait
    // status.
    int reap(std::chrono::seconds grace) {
        int st = 0;
        if (pid <= 0) return -1;
        const auto deadline = clock_type::now() + grace;
        while (::waitpid(pid, &st, WNOHANG) == 0) {
            if (clock_type::now() > deadline) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, &st, 0);
                break;
            }
            std::this_thread::sleep_for(20ms);
        }
        pid = -1;
        return st;
    }

    // Stops it by its pid: SIGTERM, and SIGKILL half a minute later.
    int stop() {
        if (pid <= 0) return -1;
        ::kill(pid, SIGTERM);
        return reap(30s);
    }
};

inline std::string ipptool(const std::string& ipp_dir, const std::string& uri, const std::string& file,
                           const std::map<std::string, std::string>& vars) {
    std::string cmd = "ipptool -tv -d user=" + quote(user());
    for (const auto& [k, v] : vars) cmd += " -d " + quote(k + "=" + v);
    return sh(cmd + " " + quote(uri) + " " + quote(ipp_dir + "/" + file)).out;
}

// The value ipptool displays for an attribute, or empty.
// ipptool -tv shows each as a line "    name (type) = value".
inline std::string display(const std::string& text, const std::string& attr) {
    for (std::size_t at = text.find(attr + " ("); at != std::string::npos; at = text.find(attr + " (", at + 1)) {
        const std::size_t line = text.rfind('\n', at);
        if (line == std::string::npos || text.find_first_not_of(" \t", line + 1) != at) continue;
        const std::size_t close = text.find(") = ", at);
        const std::size_t end = text.find('\n', at);
        if (close == std::string::npos || close > end) continue;
        return text.substr(close + 4, end == std::string::npos ? std::string::npos : end - close - 4);
    }
    return "";
}

}  // namespace testapp
