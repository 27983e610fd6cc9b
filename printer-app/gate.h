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
// Two jobs that arrive at an open gate within the moment before the first
// one's thread begins may both be started, each in a thread of its own with
// the one device the framework opened under one of their names, and closes
// at the first of their ends. Under a burst of clients that happens. So the
// jobs a printer begins take turns: a job begun while another is under way
// on the printer waits until that one ended, and prints on a device the gate
// opens for it under its own name (closed at its end); and a job that ends
// goes back to the framework only once every other job the framework
// processes on the printer has begun, so that none is handed a device the
// framework's end of it closed. A job begun twice prints once: its second
// beginning waits for the first to end and ends as it did.
//
// Left to chance: a client thread that stalls for longer than `quiet`
// between receiving its document and its last step, a job thread that
// starts in the microseconds while the framework ends another, and a device
// node that opens once, which a job begun at the same time as another waits
// for (half a minute at most) while the framework's end of that one closes
// it.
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

// A driver callback begins processing the job in this thread, on `device`,
// the one the framework handed it: on return, the one to print on (another
// when the job took its turn after another job). False when this beginning
// must print nothing: the framework began the job before in another thread
// (this one waited until that one ended), the job was cancelled while it
// waited for its turn, or no device opened for it; `repeat_result` is then
// the result to return.
bool gate_job_begins(pappl_job_t* job, pappl_device_t*& device, bool& repeat_result);

// The processing this thread began has ended, with `ok` as its result: the
// device the gate opened for it is closed, and the next job's turn comes.
void gate_job_ends(pappl_job_t* job, bool ok);

// True when this thread began processing the job (gate_job_begins true).
bool gate_owns(pappl_job_t* job);

}  // namespace dotapp
