// Takes io_uring away from a process, as a kernel built without it or a
// sandbox's filter does, so that the run's plain-call fallback can be timed.
#pragma once

namespace wrenfold::bench {

// True when the kernel gives this process an io_uring.
bool kernelOffersIoUring();

// From now on io_uring_setup answers ENOSYS in this process and its
// children. False when the filter could not be set.
bool refuseIoUring();

}  // namespace wrenfold::bench
