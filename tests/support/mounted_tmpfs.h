// A tmpfs mounted for one test: a drive of its own, with a mount point of
// its own, as a stick plugged in would be; or one the test mounts over a
// folder of its own. Always unmounted after.
#pragma once

#include "temporary_directory.h"

#include <optional>
#include <string>

namespace wrenfold::testing {

class MountedTmpfs {
public:
    // 64 MiB; mountName is the mount point's last name, inside a fresh
    // folder, host().
    explicit MountedTmpfs(const std::string& mountName = "drive");
    // Of size, as mount's size= option takes it ("256k", "1m"), on
    // mountPoint, a folder that is there already; there is no host() then.
    MountedTmpfs(const std::string& mountPoint, const std::string& size);
    MountedTmpfs(const MountedTmpfs&) = delete;
    MountedTmpfs& operator=(const MountedTmpfs&) = delete;
    // Unmounts it, whatever the test did.
    ~MountedTmpfs();

    bool isMounted() const { return mounted_; }
    const std::string& skipReason() const { return skipReason_; }
    // The folder the mount point is in: the host beside the drive.
    const TemporaryDirectory& host() const { return *host_; }
    // Where the tmpfs is mounted, without a trailing slash.
    const std::string& mountPoint() const { return mountPoint_; }

    // Unmounts it now, lazily, as a test that takes a drive away meanwhile
    // does; true when it was mounted and is unmounted now.
    bool unmount();

private:
    void mount(const std::string& size);

    std::optional<TemporaryDirectory> host_;
    std::string mountPoint_;
    bool mounted_ = false;
    std::string skipReason_;
};

}  // namespace wrenfold::testing
