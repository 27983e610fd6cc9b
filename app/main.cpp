#include <csignal>

#include "app/cli.h"
#include "pcl/port.h"

int main(int argc, char** argv) {
    // A printer pipe whose reader has gone becomes a write error, reported
    // like any other, rather than a silent death by signal.
    std::signal(SIGPIPE, SIG_IGN);
    reserve_std_fds();
    return dotjob_main(argc, argv);
}
