/*
 * Forks children, waits for them and gathers their exit status, output, time and peak memory. A
 * run for a program prepares strings and pipes before the fork, lets the child redirect its
 * streams and exec, then reads the captured streams to their end, waits out the rest of the time
 * limit and reaps the child. A run for a function skips the pipes and the limit and goes from fork
 * straight to reaping. Both end in the same reaping step, which must come after any kill, since
 * the kill only sends the signal.
 */
#include "child_process/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <system_error>

extern char** environ;

namespace wrenfold::child {

namespace {

using Clock = std::chrono::steady_clock;

// Takes errno as the failed call left it, so nothing that may change it can come between that call
// and this one.
[[noreturn]] void throwSystemError(const std::string& what)
{
    throw std::system_error(errno, std::generic_category(), what);
}

// Merges the changes into a copy of this process's variables and leaves the real environment
// alone. With A=1 and B=2 here, the changes {A: nothing, C: 3} give B=2 and C=3.
std::vector<std::string> environmentWith(const std::map<std::string, std::optional<std::string>>& changes)
{
    std::map<std::string, std::string> variables;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        const std::size_t equals = text.find('=');
        // An entry without an equals sign keeps its whole text as the name, with an empty value.
        variables[text.substr(0, equals)] = equals == std::string::npos ? "" : text.substr(equals + 1);
    }
    for (const auto& [name, value] : changes) {
        if (value)
            variables[name] = *value;
        else
            variables.erase(name);
    }
    std::vector<std::string> entries;
    for (const auto& [name, value] : variables)
        entries.push_back(name + "=" + value);
    return entries;
}

// The pointers lead into the strings of texts, which must outlive them and must not be changed or
// moved meanwhile. The null at the end is what exec needs to find the end of the list.
std::vector<char*> pointersTo(std::vector<std::string>& texts)
{
    std::vector<char*> pointers;
    for (std::string& text : texts)
        pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

// The read and write ends of a pipe, both closed on exec and on destruction.
class Pipe {
public:
    Pipe()
    {
        if (::pipe2(ends_.data(), O_CLOEXEC) != 0)
            throwSystemError("cannot make a pipe for a child process");
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
    ~Pipe()
    {
        closeReadEnd();
        closeWriteEnd();
    }

    int readEnd() const { return ends_[0]; }
    int writeEnd() const { return ends_[1]; }
    void closeReadEnd() { closeEnd(0); }
    void closeWriteEnd() { closeEnd(1); }

private:
    void closeEnd(std::size_t end)
    {
        if (ends_[end] >= 0)
            ::close(ends_[end]);
        // Marks the end as closed, so that the destructor cannot close the same number again after
        // another file has been given it.
        ends_[end] = -1;
    }

    std::array<int, 2> ends_{-1, -1};
};

// What the child of run() needs, all made before the fork: the child of a
// fork may call only async-signal-safe functions, so it may not allocate.
struct Launch {
    // argv and envp point into arguments and environment, so those two stay untouched once the
    // pointers are made.
    std::vector<std::string> arguments;
    std::vector<std::string> environment;
    std::vector<char*> argv;
    std::vector<char*> envp;
    std::string workingDirectory;
    std::string standardInput;
};

// Points the child's stream at the capture pipe's write end or /dev/null;
// true when done.
bool redirect(int stream, Stream how, int captureEnd)
{
    if (how == Stream::Inherit)
        return true;
    if (how == Stream::Capture)
        return ::dup2(captureEnd, stream) >= 0;
    // The copy dup2 makes does not carry the close-on-exec flag, so the stream survives the exec
    // while this descriptor goes.
    const int nowhere = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    return nowhere >= 0 && ::dup2(nowhere, stream) >= 0;
}

[[noreturn]] void becomeProgram(const Program& program, Launch& launch, int outputEnd, int errorEnd)
{
    // Opened before the change of directory, so a relative input path counts from the parent's
    // working directory.
    const int input = ::open(launch.standardInput.c_str(), O_RDONLY | O_CLOEXEC);
    if (input < 0 || ::dup2(input, STDIN_FILENO) < 0 || !redirect(STDOUT_FILENO, program.standardOutput, outputEnd) ||
        !redirect(STDERR_FILENO, program.standardError, errorEnd))
        ::_exit(126);
    if (launch.workingDirectory.empty() || ::chdir(launch.workingDirectory.c_str()) == 0) {
        // An empty envp means no changes were asked for. A changed environment has at least its
        // closing null here, even when every variable was removed. The search in PATH uses this
        // process's own PATH, not the changed one.
        char** environment = launch.envp.empty() ? environ : launch.envp.data();
        ::execvpe(launch.argv[0], launch.argv.data(), environment);
    }
    ::_exit(127);
}

// Reads the captured streams until the child has closed them, or kills the
// child at the deadline. True when it was killed.
bool drain(pid_t child, std::array<Pipe*, 2> pipes, std::array<std::string*, 2> sinks,
           std::optional<Clock::time_point> deadline)
{
    std::array<pollfd, 2> fds{};
    int open = 0;
    for (std::size_t i = 0; i < pipes.size(); ++i) {
        // poll skips negative descriptors, so a stream that is not captured keeps its place in the
        // array without being watched. With neither captured, open stays 0 and the loop never
        // runs.
        fds[i] = {pipes[i] ? pipes[i]->readEnd() : -1, POLLIN, 0};
        open += fds[i].fd >= 0 ? 1 : 0;
    }
    while (open > 0) {
        int timeout = -1;
        if (deadline) {
            // Rounded up, so that 0.4 ms left waits 1 ms; rounding down would give 0 and kill the
            // child early.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now());
            if (left.count() <= 0) {
                ::kill(child, SIGKILL);
                return true;
            }
            timeout = static_cast<int>(left.count());
        }
        if (::poll(fds.data(), fds.size(), timeout) < 0) {
            if (errno == EINTR)
                continue;
            throwSystemError("cannot wait for a child's output");
        }
        for (std::size_t i = 0; i < fds.size(); ++i) {
            // Any event leads to a read, a hang-up too, because only a read of 0 bytes shows that
            // everything was taken.
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            std::array<char, 4096> buffer;
            const ssize_t got = ::read(fds[i].fd, buffer.data(), buffer.size());
            if (got > 0) {
                sinks[i]->append(buffer.data(), static_cast<std::size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                // End of file, or an error other than an interruption, ends this stream; the loop
                // goes on for the other one.
                pipes[i]->closeReadEnd();
                fds[i].fd = -1;
                --open;
            }
        }
    }
    return false;
}

// Waits for the child to end, killing it at the deadline; true when killed.
bool awaitExit(pid_t child, Clock::time_point deadline)
{
    // Debian 12's C library declares pidfd_open without C linkage for C++.
    const int process = static_cast<int>(::syscall(SYS_pidfd_open, child, 0));
    if (process < 0)
        throwSystemError("cannot watch a child process");
    // A process descriptor becomes readable when its process ends, which lets poll wait for an
    // exit with a timeout and without reaping.
    pollfd watched{process, POLLIN, 0};
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        // The child has not been reaped yet, so its process number cannot have passed to another
        // process before the kill.
        if (left.count() <= 0) {
            ::close(process);
            ::kill(child, SIGKILL);
            return true;
        }
        const int ready = ::poll(&watched, 1, static_cast<int>(left.count()));
        if (ready > 0 || (ready < 0 && errno != EINTR)) {
            ::close(process);
            return false;
        }
    }
}

// Reaps the child and fills in how it ended and what it cost.
void reap(pid_t child, Clock::time_point started, Outcome& outcome)
{
    int status = 0;
    struct rusage usage {};
    // Unlike waitpid, wait4 also reports the resources used by this one child, not by all children
    // so far. ru_maxrss is in KiB on Linux.
    while (::wait4(child, &status, 0, &usage) < 0) {
        if (errno != EINTR)
            throwSystemError("cannot wait for a child process");
    }
    const std::chrono::duration<double> elapsed = Clock::now() - started;
    outcome.seconds = elapsed.count();
    outcome.peakResidentKiB = usage.ru_maxrss;
    if (WIFEXITED(status))
        outcome.exitStatus = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        outcome.signal = WTERMSIG(status);
}

}  // namespace

Outcome run(const Program& program)
{
    Launch launch{program.arguments,
                  {},
                  {},
                  {},
                  program.workingDirectory.string(),
                  program.standardInput.empty() ? "/dev/null" : program.standardInput.string()};
    // Taken from the copies in launch, because exec wants writable pointers and program is const.
    launch.argv = pointersTo(launch.arguments);
    if (!program.environment.empty()) {
        launch.environment = environmentWith(program.environment);
        launch.envp = pointersTo(launch.environment);
    }
    std::optional<Pipe> output;
    std::optional<Pipe> error;
    if (program.standardOutput == Stream::Capture)
        output.emplace();
    if (program.standardError == Stream::Capture)
        error.emplace();

    const auto started = Clock::now();
    const pid_t child = ::fork();
    if (child < 0)
        throwSystemError("cannot start " + program.arguments.front());
    if (child == 0)
        becomeProgram(program, launch, output ? output->writeEnd() : -1, error ? error->writeEnd() : -1);

    Outcome outcome;
    // While the parent held a write end, reading would never reach the end of the stream, even
    // after the child had gone.
    if (output)
        output->closeWriteEnd();
    if (error)
        error->closeWriteEnd();
    std::optional<Clock::time_point> deadline;
    if (program.timeLimit)
        deadline = started + *program.timeLimit;
    outcome.timedOut = drain(child, {output ? &*output : nullptr, error ? &*error : nullptr},
                             {&outcome.standardOutput, &outcome.standardError}, deadline);
    // A child can close its streams, or have none captured, and still run on, so the limit is
    // enforced a second time on its exit.
    if (!outcome.timedOut && deadline)
        outcome.timedOut = awaitExit(child, *deadline);
    reap(child, started, outcome);
    return outcome;
}

Outcome runBody(const std::function<int()>& body)
{
    const auto started = Clock::now();
    const pid_t child = ::fork();
    if (child < 0)
        throwSystemError("cannot start a child process");
    // Leaves without running destructors of static objects or exit handlers, which belong to the
    // parent. Only the low 8 bits of the returned value reach the parent.
    if (child == 0)
        std::_Exit(body());
    Outcome outcome;
    reap(child, started, outcome);
    return outcome;
}

std::optional<Outcome> runBodyAsOrdinaryUser(const std::function<int()>& body)
{
    constexpr uid_t nobody = 65534;
    constexpr int cannotSwitch = 125;
    // The status 125 is reserved for a failed switch, so a body that returns 125 itself is
    // reported as nothing. When this process is not root, the body runs as the present user.
    Outcome outcome = runBody([&] {
        if (::geteuid() == 0 && ::setuid(nobody) != 0)
            return cannotSwitch;
        return body();
    });
    if (outcome.exitStatus == cannotSwitch)
        return std::nullopt;
    return outcome;
}

}  // namespace wrenfold::child
