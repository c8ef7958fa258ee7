// Runs a program, or a piece of this one, in a child process and reports how
// the child ended and what it cost; shared by the tests and the benchmark.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace wrenfold::child {

// Where a standard stream of the child goes.
enum class Stream { Inherit, Discard, Capture };

struct Program {
    // The program first, looked up in PATH when it holds no slash.
    std::vector<std::string> arguments{};
    // Where the child starts; empty for this process's working directory.
    std::filesystem::path workingDirectory{};
    // The file the child reads as standard input; empty for /dev/null.
    std::filesystem::path standardInput{};
    // Variables to set over this process's environment, or to remove (nullopt).
    std::map<std::string, std::optional<std::string>> environment{};
    Stream standardOutput = Stream::Capture;
    Stream standardError = Stream::Capture;
    // The child is killed once it has run this long.
    std::optional<std::chrono::milliseconds> timeLimit{};
};

struct Outcome {
    std::optional<int> exitStatus;  // nothing when a signal ended it
    int signal = 0;                 // the signal that ended it, or 0
    bool timedOut = false;          // killed at the time limit
    double seconds = 0;             // from fork to reaping, wall clock
    // The child's largest resident set. It includes the pages the child
    // inherited at the fork, so it is exact only above this process's own.
    long peakResidentKiB = 0;
    std::string standardOutput;  // what it wrote, when captured
    std::string standardError;
};

// Starts the program and waits for it to end. A child whose standard input
// cannot be opened exits with 126, one whose program cannot be started (not
// found, working directory missing) with 127. Throws std::system_error when
// no child can be made.
Outcome run(const Program& program);

// Runs body in a forked child, which exits with what body returns, and waits
// for it. The child shares this process's standard streams.
Outcome runBody(const std::function<int()>& body);

// As runBody, with the child running as an ordinary user when this process
// is root: root reads and writes anything, so permission checks are only real
// without it. Nothing when the child cannot leave root.
std::optional<Outcome> runBodyAsOrdinaryUser(const std::function<int()>& body);

}  // namespace wrenfold::child
