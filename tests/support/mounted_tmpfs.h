// A tmpfs mounted in a temporary folder for one test: a drive of its own,
// with a mount point of its own, as a stick plugged in would be.
#pragma once

#include "temporary_directory.h"

#include <string>

namespace wrenfold::testing {

class MountedTmpfs {
public:
    // mountName is the mount point's last name, inside a fresh folder.
    explicit MountedTmpfs(const std::string& mountName = "drive");
    MountedTmpfs(const MountedTmpfs&) = delete;
    MountedTmpfs& operator=(const MountedTmpfs&) = delete;
    // Unmounts it, whatever the test did.
    ~MountedTmpfs();

    bool isMounted() const { return mounted_; }
    const std::string& skipReason() const { return skipReason_; }
    // The folder the mount point is in: the host beside the drive.
    const TemporaryDirectory& host() const { return host_; }
    // Where the tmpfs is mounted, without a trailing slash.
    const std::string& mountPoint() const { return mountPoint_; }

private:
    TemporaryDirectory host_;
    std::string mountPoint_;
    bool mounted_ = false;
    std::string skipReason_;
};

}  // namespace wrenfold::testing
