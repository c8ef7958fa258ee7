#include "mounted_image.h"

#include "child_process/child_process.h"
#include "helper_process.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <linux/loop.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <initializer_list>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

namespace wrenfold::testing {

namespace {

constexpr std::size_t smallestXfsMebibytes = 320;
constexpr std::size_t smallestBtrfsMebibytes = 256;

// Runs a tool without a shell, its output thrown away: mkfs tools are
// chatty. True when it succeeded.
bool runs(std::initializer_list<std::string> arguments)
{
    return child::run({.arguments = arguments,
                       .standardOutput = child::Stream::Discard,
                       .standardError = child::Stream::Discard})
               .exitStatus == 0;
}

const char* toolOf(FileSystemKind kind)
{
    switch (kind) {
    case FileSystemKind::Xfs:
        return "mkfs.xfs";
    case FileSystemKind::Btrfs:
        return "mkfs.btrfs";
    case FileSystemKind::Ntfs:
        return "ntfs-3g";
    case FileSystemKind::Exfat:
        return "mount.exfat-fuse";
    case FileSystemKind::Fat32:
        return "fusefat";
    }
    return "";
}

bool usesFuse(FileSystemKind kind)
{
    return kind != FileSystemKind::Xfs && kind != FileSystemKind::Btrfs;
}

// Attaches the image to a free loop device that detaches itself once nothing
// has it open any more; the descriptor returned holds it until it is closed.
// Nothing can leave it attached then: a process killed at any moment closes
// its descriptors. {"", -1} when no device can be had.
std::pair<std::string, int> attachLoopDevice(const std::string& image)
{
    const int control = ::open("/dev/loop-control", O_RDWR | O_CLOEXEC);
    const int backing = ::open(image.c_str(), O_RDWR | O_CLOEXEC);
    std::pair<std::string, int> attached{"", -1};
    // Another test may take the free device first; then ask again.
    for (int tries = 0; control >= 0 && backing >= 0 && tries < 100; ++tries) {
        const int number = ::ioctl(control, LOOP_CTL_GET_FREE);
        const std::string device = "/dev/loop" + std::to_string(number);
        const int held = number < 0 ? -1 : ::open(device.c_str(), O_RDWR | O_CLOEXEC);
        if (held < 0)
            break;
        struct loop_config config {};
        config.fd = static_cast<__u32>(backing);
        config.info.lo_flags = LO_FLAGS_AUTOCLEAR;
        if (::ioctl(held, LOOP_CONFIGURE, &config) == 0) {
            attached = {device, held};
            break;
        }
        const int error = errno;
        ::close(held);
        if (error != EBUSY)
            break;
    }
    if (backing >= 0)
        ::close(backing);
    if (control >= 0)
        ::close(control);
    return attached;
}

// The command that runs a FUSE driver in the foreground: as the test's
// helper program, it ends with the test instead of living on, detached, in
// a mount namespace no one else can reach.
std::vector<std::string> fuseDriverCommand(FileSystemKind kind, const std::string& source,
                                           const std::string& mountPoint)
{
    switch (kind) {
    case FileSystemKind::Ntfs:
        return {"ntfs-3g", "-o", "no_detach", source, mountPoint};
    case FileSystemKind::Exfat:
        // Its only way to stay in the foreground is its debug mode.
        return {"mount.exfat-fuse", "-d", source, mountPoint};
    case FileSystemKind::Fat32:
        return {"fusefat", "-f", "-o", "rw+", source, mountPoint};
    case FileSystemKind::Xfs:
    case FileSystemKind::Btrfs:
        break;
    }
    return {};
}

// True once the driver ended, reaped then.
bool hasEnded(pid_t driver)
{
    return ::waitpid(driver, nullptr, WNOHANG) == driver;
}

// Waits, for ten seconds at most, until no file system holds the block
// device: only then may it be opened exclusively.
void waitUntilUnused(const std::string& device)
{
    for (int tries = 0; tries < 1000; ++tries) {
        const int fd = ::open(device.c_str(), O_RDONLY | O_EXCL | O_CLOEXEC);
        if (fd >= 0) {
            ::close(fd);
            return;
        }
        if (errno != EBUSY)
            return;
        ::usleep(10 * 1000);
    }
}

// A mounted folder lies on another device than its parent.
bool isMountPoint(const std::string& path)
{
    struct stat folder {};
    struct stat parent {};
    return ::stat(path.c_str(), &folder) == 0 && ::stat((path + "/..").c_str(), &parent) == 0 &&
           folder.st_dev != parent.st_dev;
}

}  // namespace

bool mountsAreRequired()
{
    const char* ci = std::getenv("CI");
    const char* ordinaryUserRun = std::getenv("WRENFOLD_ORDINARY_USER_RUN");
    return ci && std::string_view(ci) == "true" && !(ordinaryUserRun && std::string_view(ordinaryUserRun) == "1");
}

MountedImage::MountedImage(FileSystemKind kind, std::size_t mebibytes)
    : kind_(kind), image_(folder_ / "image"), mountPoint_(folder_ / "mounted")
{
    if (::geteuid() != 0) {
        skip("mounting needs root");
        return;
    }
    if (usesFuse(kind) && ::access("/dev/fuse", R_OK | W_OK) != 0) {
        skip("there is no /dev/fuse");
        return;
    }
    if (kind == FileSystemKind::Xfs && mebibytes < smallestXfsMebibytes)
        mebibytes = smallestXfsMebibytes;
    if (kind == FileSystemKind::Btrfs && mebibytes < smallestBtrfsMebibytes)
        mebibytes = smallestBtrfsMebibytes;
    if (::mkdir(mountPoint_.c_str(), 0755) != 0 || !runs({"truncate", "-s", std::to_string(mebibytes) + "M", image_})) {
        skip("cannot make the image file");
        return;
    }

    // Every kind but FAT is made and mounted on a loop device of its own: on
    // a block device, the FUSE drivers mount as "fuseblk", whose unmount
    // waits until the driver has written everything back, so a remount finds
    // the image whole.
    if (kind != FileSystemKind::Fat32) {
        std::tie(loopDevice_, loopHold_) = attachLoopDevice(image_);
        if (loopHold_ < 0) {
            skip("cannot attach a loop device");
            return;
        }
    }
    bool formatted = false;
    switch (kind) {
    case FileSystemKind::Xfs:
        formatted = runs({"mkfs.xfs", "-q", "-f", loopDevice_});
        break;
    case FileSystemKind::Btrfs:
        formatted = runs({"mkfs.btrfs", "-q", "-f", loopDevice_});
        break;
    case FileSystemKind::Ntfs:
        formatted = runs({"mkntfs", "-q", "-F", "-f", loopDevice_});
        break;
    case FileSystemKind::Exfat:
        formatted = runs({"mkfs.exfat", loopDevice_});
        break;
    case FileSystemKind::Fat32:
        formatted = runs({"mkfs.vfat", "-F", "32", image_});
        break;
    }
    if (!formatted) {
        skip(std::string("cannot format the image (is ") + toolOf(kind) + "'s package installed?)");
        return;
    }
    if (!mount())
        skip(std::string("cannot mount the image with ") + toolOf(kind));
}

MountedImage::~MountedImage()
{
    if (!secondMountPoint_.empty())
        ::umount2(secondMountPoint_.c_str(), MNT_DETACH);
    unmount();
    // The loop device detaches itself now: nothing else has it open.
    if (loopHold_ >= 0)
        ::close(loopHold_);
}

bool MountedImage::mount()
{
    // A child of the test that made its own mount namespace meanwhile
    // (tests that hide /proc do) keeps a file system alive after it is
    // unmounted here; mounted again before it is gone, the device would show
    // that one.
    if (!loopDevice_.empty())
        waitUntilUnused(loopDevice_);
    if (!usesFuse(kind_)) {
        const bool mounted =
            runs({"mount", "-t", kind_ == FileSystemKind::Xfs ? "xfs" : "btrfs", loopDevice_, mountPoint_});
        // Whatever the tool said, a mount that is there is taken down at the end.
        mounted_ = mounted || isMountPoint(mountPoint_);
        return mounted_ && isMountPoint(mountPoint_);
    }
    driver_ = startHelperProgram(fuseDriverCommand(kind_, loopDevice_.empty() ? image_ : loopDevice_, mountPoint_));
    for (int tries = 0; tries < 1000 && !isMountPoint(mountPoint_); ++tries) {
        if (hasEnded(driver_)) {
            driver_ = -1;
            return false;
        }
        ::usleep(10 * 1000);
    }
    mounted_ = true;
    return isMountPoint(mountPoint_);
}

void MountedImage::unmount()
{
    // Not by looking at the folder: a file system that was shut down fails
    // every look at it.
    if (!mounted_)
        return;
    // A test that still holds a file open there must not keep the image
    // mounted: detach it lazily then.
    const bool unmounted = ::umount2(mountPoint_.c_str(), 0) == 0;
    if (!unmounted)
        ::umount2(mountPoint_.c_str(), MNT_DETACH);
    mounted_ = false;
    if (driver_ < 0)
        return;
    // Unmounted, a driver writes back what it holds and ends; one that
    // still serves a lazily detached mount is stopped, its work lost with
    // the image.
    for (int tries = 0; unmounted && tries < 1000; ++tries) {
        if (hasEnded(driver_)) {
            driver_ = -1;
            return;
        }
        ::usleep(10 * 1000);
    }
    ::kill(driver_, SIGKILL);
    ::waitpid(driver_, nullptr, 0);
    driver_ = -1;
}

bool MountedImage::remount()
{
    if (!mounted_)
        return false;
    unmount();
    // Nothing of the image stays in memory, neither the loop device's
    // blocks nor the image file's pages: what is mounted again is cold.
    if (loopHold_ >= 0)
        ::ioctl(loopHold_, BLKFLSBUF, 0);
    const int image = ::open(image_.c_str(), O_RDONLY | O_CLOEXEC);
    if (image >= 0) {
        ::fdatasync(image);
        ::posix_fadvise(image, 0, 0, POSIX_FADV_DONTNEED);
        ::close(image);
    }
    return mount();
}

bool MountedImage::shutDown()
{
    return mounted_ && kind_ == FileSystemKind::Xfs && runs({"xfs_io", "-x", "-c", "shutdown", mountPoint_});
}

std::string MountedImage::mountAgain(const std::string& options)
{
    if (!mounted_ || usesFuse(kind_) || !secondMountPoint_.empty())
        return {};
    const std::string again = folder_ / "again";
    if (::mkdir(again.c_str(), 0755) != 0 ||
        !runs({"mount", "-t", kind_ == FileSystemKind::Xfs ? "xfs" : "btrfs", "-o", options, loopDevice_, again}))
        return {};
    secondMountPoint_ = again;
    return again;
}

bool MountedImage::skip(std::string reason)
{
    skipReason_ = std::move(reason);
    return false;
}

}  // namespace wrenfold::testing
