// The drivers' raster callbacks: the framework decodes PNG and JPEG, reads
// PWG and Apple raster (as the client sends it), scales, turns and dithers
// each page to the job's resolution at one bit a dot, and hands it over a row
// at a time; raster_writer makes the PCL job of it.
//
// The writer lives with the job (papplJobSetData) and is used by the thread
// that began the job only: a second beginning of the same job prints
// nothing (gate.h).
#include <cstring>
#include <new>

#include "pcl/error.h"
#include "pcl/paper.h"
#include "printer-app/app.h"
#include "printer-app/device_output.h"
#include "printer-app/gate.h"
#include "printer-app/raster_writer.h"
#include "printer-app/settings.h"

namespace dotapp {

namespace {

struct raster_state {
    device_output out;
    raster_writer writer;
    raster_state(pappl_job_t* job, pappl_device_t* device, const raster_job& rj)
        : out{job, device, false}, writer(out.output(), rj) {}
};

raster_state* state_of(pappl_job_t* job) {
    if (!gate_owns(job)) return nullptr;
    return static_cast<raster_state*>(papplJobGetData(job));
}

bool failed(pappl_job_t* job, const char* message) {
    papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "%s", message);
    papplJobSetMessage(job, "%s", message);
    papplJobSetReasons(job, PAPPL_JREASON_ABORTED_BY_SYSTEM, PAPPL_JREASON_NONE);
    return false;
}

raster_job job_of(const pappl_pr_options_t& o, const driver_model& model) {
    raster_job rj;
    rj.paper = find_paper(o.media.size_name);
    if (!rj.paper) rj.paper = find_paper("letter");
    for (const tray& t : model.trays)
        if (std::strcmp(t.source, o.media.source) == 0) rj.source = t.pcl;
    if (model.duplex) {
        if (o.sides == PAPPL_SIDES_TWO_SIDED_LONG_EDGE) rj.duplex = 1;
        if (o.sides == PAPPL_SIDES_TWO_SIDED_SHORT_EDGE) rj.duplex = 2;
    }
    const char* compression = cupsGetOption(attr_compression, o.num_vendor, o.vendor);
    if (!read_compression(compression ? compression : model.default_compression, rj.compression)) rj.compression = 0;
    const char* invert = cupsGetOption(attr_invert, o.num_vendor, o.vendor);
    rj.invert = invert && std::strcmp(invert, "true") == 0;
    return rj;
}

}  // namespace

bool raster_start_job(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device) {
    bool repeat = true;
    if (!gate_job_begins(job, device, repeat)) return repeat;
    const driver_model* model = find_model(papplPrinterGetDriverName(papplJobGetPrinter(job)));
    if (!model) {
        gate_job_ends(job, false);
        return failed(job, "The printer's driver is unknown");
    }
    try {
        papplJobSetData(job, new raster_state(job, device, job_of(*options, *model)));
        return true;
    } catch (const std::bad_alloc&) {
        gate_job_ends(job, false);
        return failed(job, "Out of memory");
    }
}

bool raster_start_page(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t*, unsigned) {
    raster_state* r = state_of(job);
    if (!r) return true;
    const cups_page_header2_t& h = options->header;
    raster_page p;
    p.width = static_cast<int>(h.cupsWidth);
    p.height = static_cast<int>(h.cupsHeight);
    p.dpi = static_cast<int>(h.HWResolution[0]);
    p.left = options->media.left_margin;
    p.right = options->media.right_margin;
    p.top = options->media.top_margin;
    p.bottom = options->media.bottom_margin;
    try {
        r->writer.begin_page(p);
        return true;
    } catch (const fatal_error& e) {
        return failed(job, e.msg);
    }
}

bool raster_write_line(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t*, unsigned y,
                       const unsigned char* line) {
    raster_state* r = state_of(job);
    // A cancelled job sends no more rows; its page and job still end.
    if (!r || papplJobIsCanceled(job)) return true;
    r->writer.put_line(y, line, static_cast<int>(options->header.cupsBytesPerLine));
    return true;
}

bool raster_end_page(pappl_job_t* job, pappl_pr_options_t*, pappl_device_t*, unsigned) {
    raster_state* r = state_of(job);
    if (!r) return true;
    r->writer.end_page();
    return true;
}

bool raster_end_job(pappl_job_t* job, pappl_pr_options_t*, pappl_device_t*) {
    raster_state* r = state_of(job);
    if (!r) return true;
    const bool ok = r->writer.end_job();
    papplJobSetData(job, nullptr);
    delete r;
    gate_job_ends(job, ok);
    if (!ok) return failed(job, "Error writing to printer");
    return true;
}

}  // namespace dotapp
