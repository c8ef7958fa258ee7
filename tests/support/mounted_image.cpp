#include "mounted_image.h"

#include "child_process/child_process.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <initializer_list>

namespace wrenfold::testing {

namespace {

constexpr std::size_t smallestXfsMebibytes = 320;

struct CommandResult {
    bool succeeded = false;
    std::string output;  // what it wrote on its standard output
};

// Runs a tool without a shell, its standard error thrown away: mkfs tools
// and FUSE drivers are chatty.
CommandResult runTool(std::initializer_list<std::string> arguments)
{
    const child::Outcome outcome = child::run({.arguments = arguments, .standardError = child::Stream::Discard});
    return {outcome.exitStatus == 0, outcome.standardOutput};
}

bool runs(std::initializer_list<std::string> arguments)
{
    return runTool(arguments).succeeded;
}

const char* toolOf(FileSystemKind kind)
{
    switch (kind) {
    case FileSystemKind::Xfs:
        return "mkfs.xfs";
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
    return kind != FileSystemKind::Xfs;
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
    return ci && std::string_view(ci) == "true";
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
    if (::mkdir(mountPoint_.c_str(), 0755) != 0 || !runs({"truncate", "-s", std::to_string(mebibytes) + "M", image_})) {
        skip("cannot make the image file");
        return;
    }

    // Every kind but FAT is made and mounted on a loop device of its own,
    // detached at the end: on a block device, the FUSE drivers mount as
    // "fuseblk", whose unmount waits until the driver has written everything
    // back, so a remount finds the image whole.
    if (kind != FileSystemKind::Fat32) {
        const CommandResult attached = runTool({"losetup", "-f", "--show", image_});
        if (attached.succeeded)
            loopDevice_ = attached.output.substr(0, attached.output.find('\n'));
        if (loopDevice_.empty()) {
            skip("cannot attach a loop device");
            return;
        }
    }
    bool formatted = false;
    switch (kind) {
    case FileSystemKind::Xfs:
        formatted = runs({"mkfs.xfs", "-q", "-f", loopDevice_});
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
    unmount();
    if (!loopDevice_.empty())
        runs({"losetup", "-d", loopDevice_});
}

bool MountedImage::mount()
{
    // Another process that made its own mount namespace meanwhile (tests
    // that hide /proc do) keeps a file system alive after it is unmounted
    // here; mounted again before it is gone, the device would show that one.
    if (!loopDevice_.empty())
        waitUntilUnused(loopDevice_);
    bool mounted = false;
    switch (kind_) {
    case FileSystemKind::Xfs:
        mounted = runs({"mount", "-t", "xfs", loopDevice_, mountPoint_});
        break;
    case FileSystemKind::Ntfs:
        mounted = runs({"ntfs-3g", loopDevice_, mountPoint_});
        break;
    case FileSystemKind::Exfat:
        mounted = runs({"mount.exfat-fuse", loopDevice_, mountPoint_});
        break;
    case FileSystemKind::Fat32:
        mounted = runs({"fusefat", "-o", "rw+", image_, mountPoint_});
        break;
    }
    // Whatever the tool said, a mount that is there is taken down at the end.
    mounted_ = mounted || isMountPoint(mountPoint_);
    return mounted_ && isMountPoint(mountPoint_);
}

void MountedImage::unmount()
{
    // Not by looking at the folder: a file system that was shut down fails
    // every look at it.
    if (!mounted_)
        return;
    // A test that still holds a file open there must not keep the image
    // mounted: detach it lazily then.
    if (::umount2(mountPoint_.c_str(), 0) != 0)
        ::umount2(mountPoint_.c_str(), MNT_DETACH);
    mounted_ = false;
}

bool MountedImage::remount()
{
    if (!mounted_)
        return false;
    unmount();
    // Nothing of the image stays in memory, neither the loop device's
    // blocks nor the image file's pages: what is mounted again is cold.
    if (!loopDevice_.empty()) {
        const int device = ::open(loopDevice_.c_str(), O_RDONLY | O_CLOEXEC);
        if (device >= 0) {
            ::ioctl(device, BLKFLSBUF, 0);
            ::close(device);
        }
    }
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

bool MountedImage::skip(std::string reason)
{
    skipReason_ = std::move(reason);
    return false;
}

}  // namespace wrenfold::testing
