// Takes a system call away from a process, as an older kernel or a sandbox's
// filter does, so that what the run does without it can be tested and timed.
#pragma once

#include <cerrno>

namespace wrenfold::child {

// From now on the system call numbered number answers error (ENOSYS, as on
// a kernel without it, unless given) in this process and its children:
// meant for a forked child. Calls again refuse more. False when the filter
// could not be set.
bool refuseSystemCall(long number, int error = ENOSYS);

}  // namespace wrenfold::child
