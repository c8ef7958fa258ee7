/*
 * The probe sets up a ring of one entry and closes it at once; a failure for whatever reason
 * counts as no io_uring.
 */
#include "io_uring_refusal.h"

#include "child_process/refused_system_call.h"

#include <linux/io_uring.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace wrenfold::bench {

bool kernelOffersIoUring()
{
    io_uring_params params{};
    const long ring = ::syscall(SYS_io_uring_setup, 1, &params);
    if (ring < 0)
        return false;
    ::close(static_cast<int>(ring));
    return true;
}

bool refuseIoUring()
{
    return child::refuseSystemCall(SYS_io_uring_setup);
}

}  // namespace wrenfold::bench
