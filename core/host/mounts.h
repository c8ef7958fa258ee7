// Which mount a folder is seen through, and where that mount's folder lies
// in its file system, as the kernel's mount table says.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <string>

namespace wrenfold {

// What tells one mount from another: its mount id where the kernel gives it,
// else its device, which a bind mount shares with the file system it shows.
struct Mount {
    std::uint64_t id = 0;
    bool idIsMountId = false;
    struct stat folder {};
    int error = 0;  // the errno of the look that failed, or 0
};

Mount mountOf(int folder);

// The folder of its file system that the mount with this mount id shows
// (the fourth field of /proc/self/mountinfo, as the kernel escapes it), or
// nothing where the table cannot tell.
std::optional<std::string> mountedFolder(std::uint64_t mountId);

}  // namespace wrenfold
