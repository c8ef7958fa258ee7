// A fresh directory for one test, removed with everything in it afterwards.
#pragma once

#include <filesystem>

class TemporaryDirectory {
public:
    TemporaryDirectory();
    ~TemporaryDirectory();
    TemporaryDirectory(const TemporaryDirectory&) = delete;
    TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;

    // The directory's absolute path.
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};
