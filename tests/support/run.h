// Runs the built dotjob (or a shell command) in a scratch folder and collects
// what a user would see: standard output, standard error and exit status.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace testrun {

namespace fs = std::filesystem;

struct result {
    std::string out;
    std::string err;
    int status = -1;  // exit status, or 128 + signal number
};

inline std::string slurp(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

// A fresh folder removed when the test ends.
struct scratch {
    fs::path dir;
    scratch() {
        std::string t = (fs::temp_directory_path() / "dotjob-test-XXXXXX").string();
        if (!::mkdtemp(t.data())) throw std::runtime_error("mkdtemp");
        dir = t;
    }
    ~scratch() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    scratch(const scratch&) = delete;
    scratch& operator=(const scratch&) = delete;
    std::string path(const std::string& name) const { return (dir / name).string(); }
};

// What runs in the child just before the program starts, once its standard
// streams are set: it may replace them, or change the child's session or
// limits. False ends the child with status 126.
using child_setup = std::function<bool()>;

// Runs argv[0] with the given arguments in `cwd`; standard input is /dev/null.
inline result run(const std::vector<std::string>& argv, const fs::path& cwd, const child_setup& setup = {}) {
    fs::path out = cwd / ".stdout", err = cwd / ".stderr";
    pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork");
    if (pid == 0) {
        if (::chdir(cwd.c_str()) != 0) ::_exit(126);
        int in = ::open("/dev/null", O_RDONLY);
        int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(in, 0);
        ::dup2(o, 1);
        ::dup2(e, 2);
        if (setup && !setup()) ::_exit(126);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    int st = 0;
    ::waitpid(pid, &st, 0);
    result r;
    r.out = slurp(out);
    r.err = slurp(err);
    fs::remove(out);
    fs::remove(err);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    return r;
}

inline result dotjob(const std::vector<std::string>& args, const fs::path& cwd, const child_setup& setup = {}) {
    std::vector<std::string> argv{DOTJOB_BIN};
    argv.insert(argv.end(), args.begin(), args.end());
    return run(argv, cwd, setup);
}

// Runs a /bin/sh command line in `cwd`; "$DOTJOB" names the built program.
inline result shell(const std::string& cmd, const fs::path& cwd) {
    return run({"/bin/sh", "-c", "DOTJOB='" DOTJOB_BIN "'; " + cmd}, cwd);
}

}  // namespace testrun
