#include "printer-app/gate.h"

#include <climits>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <utility>
#include <vector>

namespace dotapp {

namespace {

using clock = std::chrono::steady_clock;

// A job as the framework numbers it: its printer and its id on it.
using job_key = std::pair<const pappl_printer_t*, int>;

struct processing {
    std::thread::id owner;
    bool ended = false;
    bool ok = false;
};

struct printer_marks {
    clock::time_point arrival{};  // the last job created
    clock::time_point ended{};    // the last job a driver callback ended
    std::set<int> held;           // jobs held here (papplJobHold) that were pending
};

// The driver callbacks carry no data of the application's, so the gate's
// state is the one object here, shared by every thread under its mutex.
struct gate_state {
    std::mutex mutex;
    std::condition_variable changed;
    std::map<const pappl_printer_t*, printer_marks> printers;
    std::map<job_key, processing> jobs;
    std::deque<job_key> order;  // oldest first, to forget past `remembered`
};
constexpr std::size_t remembered = 4096;

gate_state& state() {
    static gate_state s;
    return s;
}

job_key key_of(pappl_job_t* job) { return {papplJobGetPrinter(job), papplJobGetID(job)}; }

bool held_by_user(pappl_job_t* job) {
    ipp_attribute_t* attr = papplJobGetAttribute(job, "job-hold-until");
    const char* value = attr ? ippGetString(attr, 0, nullptr) : nullptr;
    return value && std::strcmp(value, "no-hold") != 0;
}

// What the printer's queue holds, from its active jobs.
struct queue_view {
    bool busy = false;          // a job pending, processing or arriving
    bool arriving = false;      // a job whose document is still coming
    int oldest_held = INT_MAX;  // the oldest job the gate holds
    bool user_held = false;     // a job its user holds
    std::vector<int> pending;   // pending jobs, to be held
    const std::set<int>* ours = nullptr;
};

void look(pappl_job_t* job, void* data) {
    auto* q = static_cast<queue_view*>(data);
    const ipp_jstate_t st = papplJobGetState(job);
    const int id = papplJobGetID(job);
    if (papplJobGetReasons(job) & PAPPL_JREASON_JOB_INCOMING) q->busy = q->arriving = true;
    if (st == IPP_JSTATE_PENDING) q->pending.push_back(id);
    if (st == IPP_JSTATE_PENDING || st == IPP_JSTATE_PROCESSING) q->busy = true;
    if (st != IPP_JSTATE_HELD) return;
    if (q->ours->count(id) || !held_by_user(job)) q->oldest_held = std::min(q->oldest_held, id);
    else q->user_held = true;
}

queue_view view(pappl_printer_t* printer, const std::set<int>& ours) {
    queue_view q;
    q.ours = &ours;
    papplPrinterIterateActiveJobs(printer, look, &q, 1, 0);
    return q;
}

// Releases a job the gate holds; the framework starts it from the thread
// that releases it, or from the end of the job this thread runs. Outside the
// gate's mutex: the release sends events.
void release(pappl_printer_t* printer, int id) {
    {
        gate_state& g = state();
        std::lock_guard lock(g.mutex);
        g.printers[printer].held.erase(id);
    }
    if (pappl_job_t* job = papplPrinterFindJob(printer, id))
        if (!papplJobRelease(job, nullptr)) papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "Unable to release the job.");
}

void tick_printer(pappl_printer_t* printer, void*) {
    gate_state& g = state();
    std::set<int> ours;
    clock::time_point last;
    {
        std::lock_guard lock(g.mutex);
        printer_marks& m = g.printers[printer];
        ours = m.held;
        last = std::max(m.arrival, m.ended);
    }
    if (papplPrinterGetState(printer) != IPP_PSTATE_IDLE) return;
    const queue_view q = view(printer, ours);
    if (q.busy || clock::now() - last < gate_quiet) return;
    if (q.oldest_held != INT_MAX) {
        release(printer, q.oldest_held);
        return;
    }
    // Releasing the hold would release the jobs users hold too.
    if (papplPrinterIsHoldingNewJobs(printer) && !q.user_held) papplPrinterReleaseHeldNewJobs(printer, nullptr);
}

bool tick(pappl_system_t* system, void*) {
    papplSystemIteratePrinters(system, tick_printer, nullptr);
    return true;
}

// Runs with the framework's locks held: nothing here may call it back.
void note_event(pappl_system_t*, pappl_printer_t* printer, pappl_job_t* job, pappl_event_t event, void*) {
    if (!job || !printer || !(event & PAPPL_EVENT_JOB_CREATED)) return;
    gate_state& g = state();
    std::lock_guard lock(g.mutex);
    g.printers[printer].arrival = clock::now();
}

}  // namespace

void gate_start(pappl_system_t* system) {
    papplSystemSetEventCallback(system, note_event, nullptr);
    if (!papplSystemAddTimerCallback(system, 0, 1, tick, nullptr))
        papplLog(system, PAPPL_LOGLEVEL_ERROR, "Unable to add the job gate's timer.");
}

void gate_adopt(pappl_printer_t* printer) {
    gate_state& g = state();
    std::lock_guard lock(g.mutex);
    g.printers[printer];
}

bool gate_job_begins(pappl_job_t* job, bool& repeat_result) {
    gate_state& g = state();
    const job_key key = key_of(job);
    pappl_printer_t* printer = papplJobGetPrinter(job);
    {
        std::unique_lock lock(g.mutex);
        auto [it, first] = g.jobs.try_emplace(key);
        if (!first) {
            if (it->second.owner == std::this_thread::get_id()) return true;
            papplLogJob(job, PAPPL_LOGLEVEL_WARN, "The job was begun again; this beginning prints nothing.");
            g.changed.wait(lock, [&] { return g.jobs.count(key) == 0 || g.jobs[key].ended; });
            repeat_result = g.jobs.count(key) == 0 || g.jobs[key].ok;
            return false;
        }
        it->second.owner = std::this_thread::get_id();
        g.order.push_back(key);
        while (g.order.size() > remembered) {
            g.jobs.erase(g.order.front());
            g.order.pop_front();
        }
    }
    // This thread is the printer's processing job now: a start asked for by
    // another thread finds the printer busy, and the hold below starts none.
    if (!papplPrinterIsHoldingNewJobs(printer)) papplPrinterHoldNewJobs(printer);
    std::set<int> ours;
    {
        std::lock_guard lock(g.mutex);
        ours = g.printers[printer].held;
    }
    const queue_view q = view(printer, ours);
    for (int id : q.pending) {
        if (id == key.second) continue;
        pappl_job_t* other = papplPrinterFindJob(printer, id);
        if (!other || !papplJobHold(other, nullptr, "indefinite", 0)) continue;
        std::lock_guard lock(g.mutex);
        g.printers[printer].held.insert(id);
    }
    return true;
}

bool gate_owns(pappl_job_t* job) {
    gate_state& g = state();
    std::lock_guard lock(g.mutex);
    auto it = g.jobs.find(key_of(job));
    return it != g.jobs.end() && it->second.owner == std::this_thread::get_id() && !it->second.ended;
}

void gate_job_ends(pappl_job_t* job, bool ok) {
    gate_state& g = state();
    pappl_printer_t* printer = papplJobGetPrinter(job);
    std::set<int> ours;
    clock::time_point arrival;
    {
        std::lock_guard lock(g.mutex);
        auto it = g.jobs.find(key_of(job));
        if (it == g.jobs.end() || it->second.owner != std::this_thread::get_id() || it->second.ended) return;
        it->second.ended = true;
        it->second.ok = ok;
        printer_marks& m = g.printers[printer];
        m.ended = clock::now();
        ours = m.held;
        arrival = m.arrival;
    }
    g.changed.notify_all();
    if (clock::now() - arrival < gate_quiet) return;
    const queue_view q = view(printer, ours);
    if (q.oldest_held == INT_MAX || q.arriving) return;
    for (int id : q.pending)
        if (id != papplJobGetID(job)) return;
    release(printer, q.oldest_held);
}

}  // namespace dotapp
