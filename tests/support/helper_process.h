// Starts the process a test's helper runs in, bound to the test's process:
// a test killed at its time limit leaves no helper running behind it.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace wrenfold::testing {

// As fork(): 0 in the child, the child's pid in the parent. The child is
// killed when the thread that started it ends, however it ends. Throws
// std::system_error when no process can be made.
pid_t forkHelperProcess();

// Runs a program, looked up in PATH, in such a helper process, with its
// standard streams on /dev/null; returns its pid. When the thread that
// started it ends, the program gets SIGTERM rather than SIGKILL, so that it
// ends its own way: a FUSE driver killed outright, the last process in the
// mount namespace, would wait forever on itself to let go of its mount. The
// helper exits with 127 when the program cannot be started. Throws
// std::system_error when no process can be made.
pid_t startHelperProgram(const std::vector<std::string>& arguments);

}  // namespace wrenfold::testing
