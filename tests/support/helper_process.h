// Starts the process a test's helper runs in, bound to the test's process:
// a test killed at its time limit leaves no helper running behind it.
#pragma once

#include <sys/types.h>

namespace wrenfold::testing {

// As fork(): 0 in the child, the child's pid in the parent. The child is
// killed when the process that started it ends, however it ends. Throws
// std::system_error when no process can be made.
pid_t forkHelperProcess();

}  // namespace wrenfold::testing
