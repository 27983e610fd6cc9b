// When the framework may start a job: the way round its 1.3.1 job race.
//
// PAPPL 1.3.1 starts the next job from every thread that finishes
// something: the client thread that queued a job, the job thread that ended
// one, a release. Two of them at once start the same job twice, or two jobs
// on one printer, which prints a job twice, aborts a printed one and
// crashes the server on a device the other thread closed. It also prints
// PWG and Apple raster while the client sends them, in the client's thread,
// and refuses such a stream while the printer prints or holds new jobs.
//
// So each printer has a gate, its hold-new-jobs flag:
//
//   open     while the printer is idle with nothing queued: a job that
//            arrives alone is started by the framework at once, and a
//            raster stream is taken
//   closed   from the moment a job begins in a driver callback (its thread
//            is then the printer's processing job, so no other thread starts
//            one) until the queue is empty again: every job that arrives is
//            held, and every job still pending is held too
//
// Held jobs are released one at a time, the oldest first: by the job that
// ends, just before the framework's own end of it starts the released one
// (so the one thread that starts it is that job's), or by a timer once a
// second when the printer is idle. Neither releases while a job is still
// arriving or within `quiet` of the last arrival, since an arriving job's
// client thread asks for the next job to start as its last step. The timer
// opens the gate again when the printer is idle, nothing is held and the
// last arrival and end are `quiet` ago.
//
// Left to chance: two jobs that arrive at an open gate within the few
// microseconds before the first one's thread begins, and a client thread
// that stalls for longer than `quiet` between receiving its document and
// its last step. A job begun twice all the same prints once: its second
// beginning waits for the first to end and ends as it did.
#pragma once

#include <pappl/pappl.h>

#include <chrono>

namespace dotapp {

constexpr auto gate_quiet = std::chrono::milliseconds(100);

// From the system callback, before any printer exists: the timer and the
// event callback that notes arrivals.
void gate_start(pappl_system_t* system);

// From the printer-creation callback.
void gate_adopt(pappl_printer_t* printer);

// A driver callback begins processing the job in this thread. False when the
// framework began it before in another thread: then this one waits until that
// one ended and must print nothing; `repeat_result` is how it ended.
bool gate_job_begins(pappl_job_t* job, bool& repeat_result);

// The processing this thread began has ended, with `ok` as its result.
void gate_job_ends(pappl_job_t* job, bool ok);

// True when this thread began processing the job (gate_job_begins true).
bool gate_owns(pappl_job_t* job);

}  // namespace dotapp
