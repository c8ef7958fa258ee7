// A tmpfs mounted as a drive of its own, as a USB stick is: a mount with
// nothing mounted below it, unlike the scratch directory's file system,
// which may be the root of every mount. Unmounted when it goes.
#pragma once

#include <filesystem>
#include <string>

namespace wrenfold::bench {

class TmpfsStick {
public:
    // Mounts it on mountPoint, a folder it makes; mounted or not, as
    // isMounted says, and why not, as skipReason says.
    explicit TmpfsStick(const std::filesystem::path& mountPoint);
    TmpfsStick(const TmpfsStick&) = delete;
    TmpfsStick& operator=(const TmpfsStick&) = delete;
    ~TmpfsStick();

    bool isMounted() const { return mounted_; }
    const std::string& skipReason() const { return skipReason_; }
    const std::filesystem::path& mountPoint() const { return mountPoint_; }

private:
    std::filesystem::path mountPoint_;
    bool mounted_ = false;
    std::string skipReason_;
};

}  // namespace wrenfold::bench
