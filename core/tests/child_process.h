// Runs a piece of a test in a forked child, so that process-wide limits and
// identities it sets (file size limits, another user) stay out of the test.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

namespace wrenfold::testing {

// The child's exit status from body(), or -1 when it did not exit normally.
template <typename Body>
int exitStatusOfChild(Body body)
{
    const pid_t child = ::fork();
    if (child == 0)
        std::_Exit(body());
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

// The unprivileged user that permission tests switch to when run as root.
constexpr uid_t nobodyId = 65534;

}  // namespace wrenfold::testing
