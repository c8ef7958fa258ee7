// Runs a program as a child process in a directory of its own and collects
// what it printed and how it ended.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

struct ChildSetup {
    std::vector<std::string> arguments;  // the program's absolute path first
    std::filesystem::path workingDirectory;
    // Variables to set over the test's own environment, or to remove (nullopt).
    std::map<std::string, std::optional<std::string>> environment;
};

struct ChildResult {
    std::optional<int> exitStatus;  // nothing when a signal ended it
    std::string standardOutput;
    std::string standardError;
};

// Starts the child and waits for it to end.
ChildResult runChild(const ChildSetup& setup);
