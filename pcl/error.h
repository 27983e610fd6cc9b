// The job's one error path: every failure raises it with its fixed message.
// It unwinds to the entry, which reports the message, closes what is open and
// ends with status 1.
#pragma once

struct fatal_error {
    const char* msg;
};
[[noreturn]] void fatal(const char* msg);
