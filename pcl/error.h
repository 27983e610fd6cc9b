// The job's one error path: every failure raises fatal_error with its fixed
// message. It unwinds to the front end, which reports the message its own
// way. A failure with a system cause also carries the errno of the call that
// failed and the stream it failed on, so that the front end can name the
// file or device and give the reason.
#pragma once

#include <exception>

enum class fault_on { none, image, printer };

struct fatal_error : std::exception {
    const char* msg;  // one of the job's fixed texts
    int err = 0;      // 0: no system cause
    fault_on on = fault_on::none;

    explicit fatal_error(const char* m, int e = 0, fault_on o = fault_on::none) : msg(m), err(e), on(o) {}
    const char* what() const noexcept override { return msg; }
};

[[noreturn]] void fatal(const char* msg);
[[noreturn]] void fatal(const char* msg, int err, fault_on on);
