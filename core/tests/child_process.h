// Runs a piece of a test in a forked child, so that process-wide limits and
// identities it sets (file size limits, another user) stay out of the test.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>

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

// Like exitStatusOfChild, with the child running as an ordinary user: root
// reads and writes anything, so permission checks are only real without it.
// Nothing when the child cannot leave root.
template <typename Body>
std::optional<int> exitStatusAsOrdinaryUser(Body body)
{
    constexpr uid_t nobody = 65534;
    constexpr int cannotSwitch = 125;
    const int status = exitStatusOfChild([&] {
        if (::geteuid() == 0 && ::setuid(nobody) != 0)
            return cannotSwitch;
        return body();
    });
    if (status == cannotSwitch)
        return std::nullopt;
    return status;
}

}  // namespace wrenfold::testing
