// The benchmark's private working area: a fresh directory under $TMPDIR (or
// /tmp), removed with everything in it when the benchmark ends.
#pragma once

#include <cstdint>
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

    // Bytes still free for an unprivileged user on the directory's file system.
    std::uintmax_t freeBytes() const;

    // Writes dirty data of the file system back, so that writeback started by
    // one measurement does not slow down the next.
    void settle() const;

private:
    std::filesystem::path path_;
};

// Removes everything inside directory, leaving the directory itself.
void emptyDirectory(const std::filesystem::path& directory);

}  // namespace wrenfold::bench
