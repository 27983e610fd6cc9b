#include "printer-app/device_output.h"

#include <cerrno>

#include "pcl/error.h"

namespace dotapp {

namespace {

bool device_write(void* ctx, const std::uint8_t* data, std::size_t n) {
    auto* d = static_cast<device_output*>(ctx);
    if (papplDeviceWrite(d->device, data, n) < 0) {
        errno = EIO;
        return false;
    }
    // After the block, which ends with a whole command or row, so that the
    // end the print entry sends follows what the printer already has.
    if (d->stop_on_cancel && !d->stopped && papplJobIsCanceled(d->job)) {
        d->stopped = true;
        fatal(canceled_message);
    }
    return true;
}

bool device_flush(void* ctx) {
    papplDeviceFlush(static_cast<device_output*>(ctx)->device);
    return true;
}

}  // namespace

printer_output device_output::output() { return {this, device_write, device_flush}; }

}  // namespace dotapp
