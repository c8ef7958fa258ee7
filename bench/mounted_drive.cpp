#include "mounted_drive.h"

#include "child_process/child_process.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <linux/loop.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <stdexcept>
#include <vector>

namespace wrenfold::bench {

namespace fs = std::filesystem;

namespace {

// How long a driver may take to let go of its image after an unmount.
constexpr int waitSteps = 3000;
constexpr useconds_t waitStep = 10 * 1000;

struct ToolResult {
    bool succeeded = false;
    std::string output;
};

// Runs a tool without a shell, its chatter on standard error thrown away.
ToolResult runTool(const std::vector<std::string>& arguments)
{
    const child::Outcome outcome = child::run(
        {.arguments = arguments, .standardError = child::Stream::Discard, .timeLimit = std::chrono::minutes(5)});
    return {outcome.exitStatus == 0, outcome.standardOutput};
}

const char* driverOf(DriveFormat format)
{
    switch (format) {
    case DriveFormat::Ntfs:
        return "ntfs-3g";
    case DriveFormat::Exfat:
        return "mount.exfat-fuse";
    case DriveFormat::Fat32:
        return "fusefat";
    }
    return "";
}

bool isMountPoint(const fs::path& path)
{
    struct stat folder {};
    struct stat parent {};
    return ::stat(path.c_str(), &folder) == 0 && ::stat((path / "..").c_str(), &parent) == 0 &&
           folder.st_dev != parent.st_dev;
}

// The file a loop device reads, or nothing once it is detached.
std::string backingFileOf(const std::string& loopDevice)
{
    std::ifstream backing("/sys/block/" + fs::path(loopDevice).filename().string() + "/loop/backing_file");
    std::string file;
    std::getline(backing, file);
    return file;
}

// Whether a process holds file open: the FAT driver holds its image until
// it has written everything back, after its unmount has returned.
bool heldOpen(const fs::path& file)
{
    std::error_code error;
    for (const auto& process : fs::directory_iterator("/proc", error)) {
        std::error_code gone;
        for (const auto& descriptor : fs::directory_iterator(process.path() / "fd", gone)) {
            if (fs::read_symlink(descriptor.path(), gone) == file)
                return true;
        }
    }
    return false;
}

// Whether no file system holds the block device, which may then be opened
// exclusively.
bool openableAlone(const std::string& device)
{
    const int opened = ::open(device.c_str(), O_RDONLY | O_EXCL | O_CLOEXEC);
    if (opened >= 0)
        ::close(opened);
    return opened >= 0 || errno != EBUSY;
}

}  // namespace

MountedDrive::MountedDrive(DriveFormat format, const fs::path& folder, std::uint64_t mebibytes)
    : format_(format), image_(folder / "image"), mountPoint_(folder / "mounted")
{
    if (::geteuid() != 0) {
        skipReason_ = "mounting needs root";
        return;
    }
    if (::access("/dev/fuse", R_OK | W_OK) != 0) {
        skipReason_ = "there is no /dev/fuse";
        return;
    }
    fs::create_directories(mountPoint_);
    if (!runTool({"truncate", "-s", std::to_string(mebibytes) + "M", image_}).succeeded) {
        skipReason_ = "cannot make the image file";
        return;
    }
    if (format != DriveFormat::Fat32) {
        const ToolResult attached = runTool({"losetup", "-f", "--show", image_});
        loopDevice_ = attached.output.substr(0, attached.output.find('\n'));
        if (!attached.succeeded || loopDevice_.empty()) {
            skipReason_ = "cannot attach a loop device";
            return;
        }
    }
    bool formatted = false;
    switch (format) {
    case DriveFormat::Ntfs:
        formatted = runTool({"mkntfs", "-F", "-f", "-q", loopDevice_}).succeeded;
        break;
    case DriveFormat::Exfat:
        formatted = runTool({"mkfs.exfat", loopDevice_}).succeeded;
        break;
    case DriveFormat::Fat32:
        formatted = runTool({"mkfs.vfat", "-F", "32", image_}).succeeded;
        break;
    }
    if (!formatted) {
        skipReason_ = std::string("cannot format the image (is ") + driverOf(format) + "'s package installed?)";
        return;
    }
    if (!mount())
        skipReason_ = std::string("cannot mount the image with ") + driverOf(format);
}

MountedDrive::~MountedDrive()
{
    unmount();
    if (!loopDevice_.empty() && !clearsItself_)
        runTool({"losetup", "-d", loopDevice_});
}

std::string nameOf(DriveFormat format)
{
    switch (format) {
    case DriveFormat::Ntfs:
        return "NTFS (ntfs-3g)";
    case DriveFormat::Exfat:
        return "exFAT (exfat-fuse)";
    case DriveFormat::Fat32:
        return "FAT32 (fusefat)";
    }
    return "";
}

bool MountedDrive::mount()
{
    if (format_ != DriveFormat::Fat32 && loopDevice_.empty()) {
        const ToolResult attached = runTool({"losetup", "-f", "--show", image_});
        loopDevice_ = attached.output.substr(0, attached.output.find('\n'));
        clearsItself_ = false;
        if (!attached.succeeded || loopDevice_.empty())
            return false;
    }
    bool mounted = false;
    switch (format_) {
    case DriveFormat::Ntfs:
        mounted = runTool({"ntfs-3g", loopDevice_, mountPoint_}).succeeded;
        break;
    case DriveFormat::Exfat:
        mounted = runTool({"mount.exfat-fuse", loopDevice_, mountPoint_}).succeeded;
        break;
    case DriveFormat::Fat32:
        mounted = runTool({"fusefat", "-o", "rw+", image_, mountPoint_}).succeeded;
        break;
    }
    // Whatever the tool said, a mount that is there is taken down at the end.
    mounted_ = mounted || isMountPoint(mountPoint_);
    if (!mounted_ || !isMountPoint(mountPoint_))
        return false;
    // Once mounted, the loop device goes by itself when the driver lets go
    // of it, also when this process is killed before it could detach it.
    if (!loopDevice_.empty()) {
        const int device = ::open(loopDevice_.c_str(), O_RDONLY | O_CLOEXEC);
        loop_info64 status{};
        if (device >= 0 && ::ioctl(device, LOOP_GET_STATUS64, &status) == 0) {
            status.lo_flags |= LO_FLAGS_AUTOCLEAR;
            clearsItself_ = ::ioctl(device, LOOP_SET_STATUS64, &status) == 0;
        }
        if (device >= 0)
            ::close(device);
    }
    return true;
}

void MountedDrive::unmount()
{
    if (!mounted_)
        return;
    // Something still open there must not keep the image mounted.
    if (::umount2(mountPoint_.c_str(), 0) != 0)
        ::umount2(mountPoint_.c_str(), MNT_DETACH);
    mounted_ = false;
}

bool MountedDrive::waitForTheDriverToLetGo() const
{
    for (int step = 0; step < waitSteps; ++step) {
        // A loop device that clears itself may be another's soon after: once
        // it reads another file, it is not looked at again.
        const bool held = clearsItself_         ? backingFileOf(loopDevice_) == image_.string()
                          : loopDevice_.empty() ? heldOpen(image_)
                                                : !openableAlone(loopDevice_);
        if (!held)
            return true;
        ::usleep(waitStep);
    }
    return false;
}

void MountedDrive::remount()
{
    if (!mounted_)
        throw std::runtime_error(name() + " is not mounted");
    unmount();
    // Two drivers on one image would each write their own view of it.
    if (!waitForTheDriverToLetGo())
        throw std::runtime_error(name() + ": its driver still holds the image after the unmount");
    if (clearsItself_) {
        loopDevice_.clear();
    } else if (!loopDevice_.empty()) {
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
    if (!mount())
        throw std::runtime_error("cannot mount " + name() + " again");
}

}  // namespace wrenfold::bench
