// Takes a system call away from a process, as an older kernel or a sandbox's
// filter does, so that what the run does without it can be tested and timed.
#pragma once

namespace wrenfold::child {

// From now on the system call numbered number answers ENOSYS in this
// process and its children: meant for a forked child. False when the filter
// could not be set.
bool refuseSystemCall(long number);

}  // namespace wrenfold::child
