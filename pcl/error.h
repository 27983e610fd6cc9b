// The job's one error path: every failure raises it with its fixed message.
// It unwinds to the entry, which reports the message, closes what is open and
// ends with status 1. A failure with a system cause also carries the errno of
// the call that failed and the stream it failed on, so that the entry can
// name the file or device and give the reason.
#pragma once

enum class fault_on { none, image, printer };

struct fatal_error {
    const char* msg;
    int err = 0;  // 0: no system cause
    fault_on on = fault_on::none;
};
[[noreturn]] void fatal(const char* msg);
[[noreturn]] void fatal(const char* msg, int err, fault_on on);
