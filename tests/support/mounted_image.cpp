#include "mounted_image.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <vector>

extern char** environ;

namespace wrenfold::testing {

namespace {

constexpr std::size_t smallestXfsMebibytes = 320;

struct CommandResult {
    bool succeeded = false;
    std::string output;  // what it wrote on its standard output
};

// Runs a tool without a shell, its standard error (and output, unless kept)
// thrown away: mkfs tools and FUSE drivers are chatty.
CommandResult runTool(std::initializer_list<std::string> arguments)
{
    std::vector<std::string> words(arguments);
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    int outputPipe[2];
    if (::pipe2(outputPipe, O_CLOEXEC) != 0)
        return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, outputPipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    const int spawned = ::posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(outputPipe[1]);

    CommandResult result;
    char buffer[4096];
    for (ssize_t got; (got = ::read(outputPipe[0], buffer, sizeof buffer)) != 0;) {
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            break;
        result.output.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(outputPipe[0]);
    int status = 0;
    if (spawned != 0 || ::waitpid(child, &status, 0) != child)
        return {};
    result.succeeded = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return result;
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
    switch (kind_) {
    case FileSystemKind::Xfs:
        runs({"mount", "-t", "xfs", loopDevice_, mountPoint_});
        break;
    case FileSystemKind::Ntfs:
        runs({"ntfs-3g", loopDevice_, mountPoint_});
        break;
    case FileSystemKind::Exfat:
        runs({"mount.exfat-fuse", loopDevice_, mountPoint_});
        break;
    case FileSystemKind::Fat32:
        runs({"fusefat", "-o", "rw+", image_, mountPoint_});
        break;
    }
    mounted_ = isMountPoint(mountPoint_);
    return mounted_;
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
