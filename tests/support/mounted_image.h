// A small file system image in a temporary folder, made and mounted for one
// test: behaviour that depends on a drive's file system is tested on one.
#pragma once

#include "temporary_directory.h"

#include <gtest/gtest.h>

#include <sys/types.h>

#include <cstddef>
#include <string>

namespace wrenfold::testing {

// XFS and btrfs through the kernel's loop mount, NTFS with ntfs-3g, exFAT
// through a loop device and mount.exfat-fuse, FAT32 from mkfs.vfat with
// fusefat.
enum class FileSystemKind { Xfs, Btrfs, Ntfs, Exfat, Fat32 };

class MountedImage {
public:
    // XFS images are never smaller than the 300 MiB its tools require; the
    // image file is sparse, so that costs little disk.
    explicit MountedImage(FileSystemKind kind, std::size_t mebibytes = 64);
    MountedImage(const MountedImage&) = delete;
    MountedImage& operator=(const MountedImage&) = delete;
    // Unmounts, ends the FUSE driver and lets the loop device go, whatever
    // the test did. A test killed with the image mounted leaves nothing
    // either: its mount namespace goes with it, the driver dies with it and
    // the loop device detaches itself once no one has it open.
    ~MountedImage();

    // False when this machine cannot mount it; skipReason() then says why.
    bool isMounted() const { return mounted_; }
    const std::string& skipReason() const { return skipReason_; }
    // Where the file system is mounted, without a trailing slash.
    const std::string& mountPoint() const { return mountPoint_; }

    // Unmounts and mounts the same image again, with nothing of it left in
    // memory, as a drive plugged in again is. True when it is mounted again.
    bool remount();
    // XFS only: stops the file system at once, as a pulled drive does, so
    // that what is not on the disk yet is lost. True when it was stopped.
    bool shutDown();
    // XFS and btrfs: mounts the same device a second time with options
    // (btrfs: "subvol=NAME" shows one subvolume), at a folder of its own
    // that this returns, unmounted at the end; empty when it cannot be.
    std::string mountAgain(const std::string& options);

private:
    bool mount();
    void unmount();
    bool skip(std::string reason);

    FileSystemKind kind_;
    TemporaryDirectory folder_;
    std::string image_;
    std::string mountPoint_;
    std::string loopDevice_;  // all but FAT are mounted from one
    int loopHold_ = -1;       // the loop device, open until the end
    pid_t driver_ = -1;       // the FUSE driver, while it runs
    bool mounted_ = false;
    std::string secondMountPoint_;  // of mountAgain, while mounted
    std::string skipReason_;
};

// True when tests that need mounts must not be skipped: CI=true is set, and
// WRENFOLD_ORDINARY_USER_RUN=1 is not. That one marks CI's run of the suite
// as an ordinary user (tools/test-as-ordinary-user.sh), where nothing can
// be mounted.
bool mountsAreRequired();

}  // namespace wrenfold::testing

// Skips the test with the reason when the image is not mounted, or fails it
// where mounts are required.
#define WRENFOLD_REQUIRE_MOUNTED(image)                                                        \
    do {                                                                                       \
        if (!(image).isMounted()) {                                                            \
            if (::wrenfold::testing::mountsAreRequired())                                      \
                FAIL() << "cannot mount a test image under CI=true: " << (image).skipReason(); \
            GTEST_SKIP() << "cannot mount a test image here: " << (image).skipReason();        \
        }                                                                                      \
    } while (false)
