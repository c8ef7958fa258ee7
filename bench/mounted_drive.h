// A drive as users plug them in, made for the benchmark: a sparse image file
// formatted NTFS, exFAT or FAT32 and mounted through Debian's FUSE driver for
// it, so that rows read from it or copy onto it as from a stick.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace wrenfold::bench {

// ntfs-3g and mount.exfat-fuse on a loop device, fusefat on the image.
enum class DriveFormat { Ntfs, Exfat, Fat32 };

// What the table calls a drive of that format, "NTFS (ntfs-3g)" for one.
std::string nameOf(DriveFormat format);

class MountedDrive {
public:
    // Makes the image in folder, formats and mounts it. Where that cannot be
    // done (no root, no /dev/fuse, a tool missing) it is not mounted, and
    // skipReason says why.
    MountedDrive(DriveFormat format, const std::filesystem::path& folder, std::uint64_t mebibytes);
    MountedDrive(const MountedDrive&) = delete;
    MountedDrive& operator=(const MountedDrive&) = delete;
    // Unmounts it and frees its loop device, whatever happened meanwhile.
    ~MountedDrive();

    bool isMounted() const { return mounted_; }
    const std::string& skipReason() const { return skipReason_; }
    // Where the drive is mounted.
    const std::filesystem::path& mountPoint() const { return mountPoint_; }
    std::string name() const { return nameOf(format_); }

    // Unmounts it and mounts the image again, none of it left in memory
    // (neither the loop device's blocks nor the image file's pages), as a
    // drive plugged in again. Throws std::runtime_error when it cannot.
    void remount();

private:
    bool mount();
    void unmount();
    // True once the unmounted driver has let go of the image, false when it
    // still holds it after half a minute.
    bool waitForTheDriverToLetGo() const;

    DriveFormat format_;
    std::filesystem::path image_;
    std::filesystem::path mountPoint_;
    std::string loopDevice_;     // all but FAT are mounted from one
    bool clearsItself_ = false;  // a loop device set to detach once nothing holds it
    bool mounted_ = false;
    std::string skipReason_;
};

}  // namespace wrenfold::bench
