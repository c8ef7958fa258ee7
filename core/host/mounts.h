// Which mount a folder is seen through, and the kernel's table of mounts
// (/proc/self/mountinfo): what each one shows, from which file system.
#pragma once

#include "core/status.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace wrenfold {

// What tells one mount from another: its mount id where the kernel gives it,
// else its device, which a bind mount shares with the file system it shows.
struct Mount {
    std::uint64_t id = 0;
    bool idIsMountId = false;
    struct stat folder {};
};

// Into mount, the mount the folder open on folder is seen through.
Status mountOf(int folder, Mount& mount);

// One line of the mount table, its texts unescaped.
struct MountEntry {
    std::uint64_t id = 0;
    std::uint64_t parentId = 0;
    dev_t device = 0;
    std::string shownFolder;  // the folder of its file system that it shows
    std::string mountPoint;
    std::string fileSystemType;
    std::string source;        // the device, image or name it was mounted from
    std::string superOptions;  // the file system's own options (an overlay's layers)
};

// The mount table as it stands now; a failure where it cannot be read.
Status readMountTable(std::vector<MountEntry>& mounts);

// The entry with this mount id, or null.
const MountEntry* findMount(const std::vector<MountEntry>& mounts, std::uint64_t id);

// True when the folder a mount shows lies at or below the folder another
// mount of the same file system shows, both as the table writes them.
bool isAtOrBelow(const std::string& folder, const std::string& above);

// What a mount's source stands for: the image behind a loop device
// (/dev/loopN), else the source as written.
std::string sourceBehind(const std::string& source);

// The folders an overlay's options name as its layers (lowerdir, upperdir).
std::vector<std::string> overlayLayers(const std::string& superOptions);

}  // namespace wrenfold
