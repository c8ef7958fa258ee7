/*
 * Runs a command through fork and exec, with its input taken from a file and its output thrown
 * away, and measures its time and memory. The argument array and the input path are made ready
 * before the fork, because the child may not allocate. The parent then reaps that one child with
 * wait4, which yields its status and resource usage together.
 */
#include "child_process.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <stdexcept>
#include <system_error>

namespace wrenfold::bench {

namespace {

// Only async-signal-safe calls: the child of a fork may not allocate.
[[noreturn]] void becomeChild(char* const* arguments, const char* standardInput)
{
    // The descriptors that dup2 makes do not inherit close-on-exec, so the new program keeps its
    // standard streams and loses these two.
    const int input = ::open(standardInput, O_RDONLY | O_CLOEXEC);
    const int output = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    // A failed set-up ends with 126 and a failed exec with 127; the parent sees both as ordinary
    // exit statuses.
    if (input < 0 || output < 0 || ::dup2(input, STDIN_FILENO) < 0 || ::dup2(output, STDOUT_FILENO) < 0)
        ::_exit(126);
    ::execvp(arguments[0], arguments);
    ::_exit(127);
}

}  // namespace

ChildOutcome runChild(const std::vector<std::string>& command, const std::filesystem::path& standardInput)
{
    std::vector<char*> arguments;
    // The pointers lead into command's own strings, which must stay unchanged until the fork.
    for (const std::string& argument : command)
        arguments.push_back(const_cast<char*>(argument.c_str()));
    arguments.push_back(nullptr);
    const std::string inputPath = standardInput.empty() ? "/dev/null" : standardInput.string();

    const auto start = std::chrono::steady_clock::now();
    const pid_t child = ::fork();
    if (child < 0)
        throw std::system_error(errno, std::generic_category(), "cannot start " + command.front());
    if (child == 0)
        becomeChild(arguments.data(), inputPath.c_str());

    int status = 0;
    struct rusage usage {};
    // A signal handled by this process can interrupt the wait, which is then simply repeated.
    while (::wait4(child, &status, 0, &usage) < 0) {
        if (errno != EINTR)
            throw std::system_error(errno, std::generic_category(), "cannot wait for " + command.front());
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, elapsed.count(), usage.ru_maxrss};
}

ChildOutcome runChildToSuccess(const std::vector<std::string>& command, const std::filesystem::path& standardInput)
{
    const ChildOutcome outcome = runChild(command, standardInput);
    if (outcome.exitStatus != 0)
        throw std::runtime_error(command.front() + " exited with status " + std::to_string(outcome.exitStatus));
    return outcome;
}

}  // namespace wrenfold::bench
