// Runs another program to the end, as the peers and the headless driver are
// run, and reports what it cost.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace wrenfold::bench {

struct ChildOutcome {
    int exitStatus;  // -1 when the child did not exit normally
    double seconds;  // from fork to reaping, wall clock
    // The child's largest resident set. It includes the pages the child
    // inherited at the fork, so it is exact only above this process's own.
    long peakResidentKiB;
};

// Runs command[0], looked up in PATH, with the rest as its arguments. Its
// standard input is standardInput (or /dev/null when empty), its standard
// output is discarded and its standard error is this program's.
ChildOutcome runChild(const std::vector<std::string>& command, const std::filesystem::path& standardInput = {});

// As runChild, but throws std::runtime_error unless the child exits with 0.
ChildOutcome runChildToSuccess(const std::vector<std::string>& command,
                               const std::filesystem::path& standardInput = {});

}  // namespace wrenfold::bench
