#include "printer-app/gate.h"

#include <sys/stat.h>

#include <algorithm>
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
    pappl_device_t* device = nullptr;  // where this beginning prints
    pappl_device_t* own = nullptr;     // a device the gate opened for it, closed at its end
};

struct printer_marks {
    clock::time_point arrival{};  // the last job created
    clock::time_point ended{};    // the last job a driver callback ended
    std::set<int> held;           // jobs held here (papplJobHold) that were pending
    std::deque<int> turns;        // jobs begun and not ended, in order: the first prints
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
    bool busy = false;            // a job pending, processing or arriving
    bool arriving = false;        // a job whose document is still coming
    int oldest_held = INT_MAX;    // the oldest job the gate holds
    bool user_held = false;       // a job its user holds
    std::vector<int> pending;     // pending jobs, to be held
    std::vector<int> processing;  // jobs the framework processes
    const std::set<int>* ours = nullptr;
};

void look(pappl_job_t* job, void* data) {
    auto* q = static_cast<queue_view*>(data);
    const ipp_jstate_t st = papplJobGetState(job);
    const int id = papplJobGetID(job);
    if (papplJobGetReasons(job) & PAPPL_JREASON_JOB_INCOMING) q->busy = q->arriving = true;
    if (st == IPP_JSTATE_PENDING) q->pending.push_back(id);
    if (st == IPP_JSTATE_PROCESSING) q->processing.push_back(id);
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

bool processed(pappl_printer_t* printer, int id) {
    pappl_job_t* job = papplPrinterFindJob(printer, id);
    return job && papplJobGetState(job) == IPP_JSTATE_PROCESSING;
}

// Waits until the job is the first of the printer's turns. A job before it
// that the framework no longer processes left without its end and gives way.
void wait_turn(pappl_printer_t* printer, int id) {
    gate_state& g = state();
    std::unique_lock lock(g.mutex);
    auto first = [&] {
        const std::deque<int>& turns = g.printers[printer].turns;
        return turns.empty() || turns.front() == id;
    };
    while (!first()) {
        if (g.changed.wait_for(lock, std::chrono::milliseconds(200), first)) return;
        const int before = g.printers[printer].turns.front();
        lock.unlock();
        const bool alive = processed(printer, before);
        lock.lock();
        std::deque<int>& turns = g.printers[printer].turns;
        if (!alive && !turns.empty() && turns.front() == before) turns.pop_front();
    }
}

// A folder (a file each job) or a file (each job appended) may be opened
// again while the framework holds it; a device node may allow one opening.
bool opens_twice(pappl_printer_t* printer) {
    const char* uri = papplPrinterGetDeviceURI(printer);
    char scheme[32], userpass[256], host[256], resource[1024];
    int port = 0;
    if (!uri || httpSeparateURI(HTTP_URI_CODING_ALL, uri, scheme, sizeof scheme, userpass, sizeof userpass, host,
                                sizeof host, &port, resource, sizeof resource) < HTTP_URI_STATUS_OK)
        return false;
    if (std::strcmp(scheme, "file") != 0) return false;
    if (char* query = std::strchr(resource, '?')) *query = '\0';
    struct stat st {};
    return ::stat(resource, &st) == 0 && (S_ISDIR(st.st_mode) || S_ISREG(st.st_mode));
}

void quiet(const char*, void*) {}

// The printer's device opened for the job alone, under its name. A device
// node the framework holds for the job before is free once that one's end
// closed it, so the opening is tried again for half a minute.
pappl_device_t* open_own(pappl_job_t* job, pappl_printer_t* printer) {
    const char* uri = papplPrinterGetDeviceURI(printer);
    const char* name = papplJobGetName(job);
    void* system = papplPrinterGetSystem(printer);
    const auto deadline = clock::now() + std::chrono::seconds(30);
    for (;;) {
        const bool last = clock::now() >= deadline;
        if (pappl_device_t* d = papplDeviceOpen(uri, name ? name : "job", last ? papplLogDevice : quiet, system))
            return d;
        if (last || papplJobIsCanceled(job)) return nullptr;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

// Under the gate's mutex: the beginning of job `id` ended with `ok`, and
// its turn is over.
void end_turn(processing& p, printer_marks& m, int id, bool ok) {
    p.ended = true;
    p.ok = ok;
    m.turns.erase(std::remove(m.turns.begin(), m.turns.end(), id), m.turns.end());
}

// Ends a beginning that prints nothing, and lets the next job's turn come.
void leave(const job_key& key, bool ok) {
    gate_state& g = state();
    {
        std::lock_guard lock(g.mutex);
        end_turn(g.jobs[key], g.printers[key.first], key.second, ok);
    }
    g.changed.notify_all();
}

// Waits, ten seconds at most, until every other job the framework processes
// on the printer has begun here: the framework's end of this job closes the
// device it handed them too, so they must know this one was there.
void wait_beginnings(pappl_printer_t* printer, int id) {
    gate_state& g = state();
    const std::set<int> none;
    const auto deadline = clock::now() + std::chrono::seconds(10);
    for (;;) {
        const queue_view q = view(printer, none);
        bool coming = false;
        {
            std::lock_guard lock(g.mutex);
            for (int other : q.processing) coming = coming || (other != id && !g.jobs.count({printer, other}));
        }
        if (!coming || clock::now() > deadline) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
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

bool gate_job_begins(pappl_job_t* job, pappl_device_t*& device, bool& repeat_result) {
    gate_state& g = state();
    const job_key key = key_of(job);
    pappl_printer_t* printer = papplJobGetPrinter(job);
    bool ahead = false;  // a job begun before has not ended
    {
        std::unique_lock lock(g.mutex);
        auto [it, first] = g.jobs.try_emplace(key);
        if (!first) {
            if (it->second.owner == std::this_thread::get_id()) {
                device = it->second.device;
                return true;
            }
            papplLogJob(job, PAPPL_LOGLEVEL_WARN, "The job was begun again; this beginning prints nothing.");
            g.changed.wait(lock, [&] { return g.jobs.count(key) == 0 || g.jobs[key].ended; });
            repeat_result = g.jobs.count(key) == 0 || g.jobs[key].ok;
            return false;
        }
        it->second.owner = std::this_thread::get_id();
        it->second.device = device;
        g.order.push_back(key);
        while (g.order.size() > remembered) {
            g.jobs.erase(g.order.front());
            g.order.pop_front();
        }
        std::deque<int>& turns = g.printers[printer].turns;
        ahead = !turns.empty();
        turns.push_back(key.second);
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

    // Begun at the same time as another job of the printer: the framework
    // handed both one device, opened under one of their names, which the
    // first of them to leave closes. So this one waits for its turn and
    // prints on a device of its own; on the framework's only when that
    // device cannot be opened twice and none of the others has left or is
    // leaving (they wait for this one).
    bool crowded = ahead, leaving = false;
    {
        std::lock_guard lock(g.mutex);
        for (int id : q.processing) {
            if (id == key.second) continue;
            crowded = true;
            auto other = g.jobs.find({printer, id});
            leaving = leaving || (other != g.jobs.end() && other->second.ended);
        }
    }
    if (!crowded) return true;
    papplLogJob(job, PAPPL_LOGLEVEL_WARN,
                "Another job of the printer was begun at the same time; this one prints after it.");
    wait_turn(printer, key.second);
    if (papplJobIsCanceled(job)) {
        leave(key, true);
        repeat_result = true;
        return false;
    }
    if (!ahead && !leaving && !opens_twice(printer)) return true;
    pappl_device_t* own = open_own(job, printer);
    if (!own) {
        leave(key, false);
        papplJobSetMessage(job, "Unable to open the printer");
        papplJobSetReasons(job, PAPPL_JREASON_ABORTED_BY_SYSTEM, PAPPL_JREASON_NONE);
        repeat_result = false;
        return false;
    }
    {
        std::lock_guard lock(g.mutex);
        processing& p = g.jobs[key];
        p.device = p.own = own;
    }
    device = own;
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
    pappl_device_t* own = nullptr;
    bool next = false;  // another job's turn comes
    {
        std::lock_guard lock(g.mutex);
        auto it = g.jobs.find(key_of(job));
        if (it == g.jobs.end() || it->second.owner != std::this_thread::get_id() || it->second.ended) return;
        own = std::exchange(it->second.own, nullptr);
        printer_marks& m = g.printers[printer];
        end_turn(it->second, m, papplJobGetID(job), ok);
        m.ended = clock::now();
        ours = m.held;
        arrival = m.arrival;
        next = !m.turns.empty();
    }
    // Closed first: a device node opens for the next job once it is.
    if (own) papplDeviceClose(own);
    g.changed.notify_all();
    wait_beginnings(printer, papplJobGetID(job));
    // The next job in turn prints now; the timer releases after the last.
    if (next || clock::now() - arrival < gate_quiet) return;
    const queue_view q = view(printer, ours);
    if (q.oldest_held == INT_MAX || q.arriving) return;
    for (int id : q.pending)
        if (id != papplJobGetID(job)) return;
    for (int id : q.processing)
        if (id != papplJobGetID(job)) return;
    release(printer, q.oldest_held);
}

}  // namespace dotapp
