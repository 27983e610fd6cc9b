// The job's device as a printer output (pcl/sink.h): every block the row
// sink hands on goes to papplDeviceWrite.
//
// A job cancelled while it prints ends at the next block: once that block is
// out, the output raises fatal_error("Job canceled"), once, and takes every
// later byte, so that the print entry's unwinding still sends the end of
// the raster and of the page, and the printer's next job prints right.
#pragma once

#include <pappl/pappl.h>

#include "pcl/sink.h"

namespace dotapp {

constexpr const char* canceled_message = "Job canceled";

struct device_output {
    pappl_job_t* job = nullptr;
    pappl_device_t* device = nullptr;
    bool stop_on_cancel = false;  // raise at the first block after a cancel
    bool stopped = false;         // it was raised
    printer_output output();
};

}  // namespace dotapp
