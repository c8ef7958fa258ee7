// The benchmark's private working area, a fresh directory under $TMPDIR (or
// /tmp) removed with everything in it when the benchmark ends, and the state
// of its file system between two measurements.
#pragma once

#include <filesystem>

namespace wrenfold::bench {

class ScratchDirectory {
public:
    // Throws std::system_error when the directory cannot be made.
    ScratchDirectory();
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;
    ~ScratchDirectory();

    // Absolute, with no symbolic link in it.
    const std::filesystem::path& path() const { return path_; }

    // Writes dirty data of the file system back, so that writeback started by
    // one measurement does not slow down the next.
    void settle() const;

private:
    std::filesystem::path path_;
};

// Removes everything inside directory, leaving the directory itself.
void emptyDirectory(const std::filesystem::path& directory);

// Dropping the caches needs root; without it the cold rows are skipped.
bool canDropCaches();

// Writes back what is dirty and drops every clean page, entry and inode
// cached, as after a reboot. Throws std::runtime_error when refused.
void dropCaches();

}  // namespace wrenfold::bench
