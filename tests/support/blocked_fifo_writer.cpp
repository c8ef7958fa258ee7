/*
 * Forks a child that opens a FIFO for writing, which blocks until a reader appears, and tells from
 * /proc whether it is still there.
 */
#include "blocked_fifo_writer.h"

#include "helper_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

namespace wrenfold::testing {

BlockedFifoWriter::BlockedFifoWriter(const std::string& fifo) : child_(forkHelperProcess())
{
    if (child_ == 0) {
        ::open(fifo.c_str(), O_WRONLY);
        std::_Exit(0);
    }
    // Gives up quietly after 2000 waits of 1 ms, about two seconds.
    for (int tries = 0; tries < 2000 && !isBlockedInOpen(); ++tries)
        ::usleep(1000);
}

BlockedFifoWriter::~BlockedFifoWriter()
{
    ::kill(child_, SIGKILL);
    ::waitpid(child_, nullptr, 0);
}

bool BlockedFifoWriter::isBlockedInOpen() const
{
    // The first field is the call's number, or the word "running", which fails the extraction and
    // gives false.
    std::ifstream syscall("/proc/" + std::to_string(child_) + "/syscall");
    long number = -1;
    return syscall >> number && number == SYS_openat;
}

}  // namespace wrenfold::testing
