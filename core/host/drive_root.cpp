/*
 * Finds the root of the drive a log lies on and opens paths beneath it, through openat2 while the
 * kernel accepts it and by a walk in user space otherwise. openLog examines the log through an
 * O_PATH descriptor, has takeRoot settle the root, and then opens that same file for reading.
 * Taking a root ends with a trial opening of the root itself, which fixes kernelResolves_ before
 * other calls depend on it. Files found inside are opened for reading by a second step, which goes
 * through the descriptor already held and refuses anything but a regular file.
 */
#include "host/drive_root.h"

#include "host/file_identity.h"
#include "host/inside_root.h"
#include "host/mounts.h"
#include "host/path_names.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

namespace wrenfold {
namespace {

// openat2 answers EAGAIN when a rename elsewhere raced its walk.
constexpr int racedWalkRetries = 8;

constexpr const char* reopenStep = "open the file by its descriptor";

// An errorNumber of 0 means no system call failed: the detail alone then says what is wrong.
Status openFailed(int errorNumber, const char* detail = nullptr)
{
    return Status::failed("open the match log", errorNumber, {}, detail);
}

}  // namespace

Status DriveRoot::openLog(bool logHasDrive, const std::string& hostLogPath, FileDescriptor& log)
{
    const FileDescriptor found(::open(hostLogPath.c_str(), O_PATH | O_CLOEXEC));
    struct stat status {};
    if (!found.isOpen() || ::fstat(found.get(), &status) != 0)
        return openFailed(errno);
    if (S_ISDIR(status.st_mode))
        return openFailed(0, "it is a directory, not a file");
    if (!S_ISREG(status.st_mode))
        return openFailed(0, "it is not a regular file");
    if (const Status rooted = takeRoot(logHasDrive, hostLogPath); !rooted.ok())
        return openFailed(rooted.errorNumber(), "the root of the drive it lies on could not be found");
    if (canReopen()) {
        // Reopening goes by the descriptor, so the file read is the one that passed the checks
        // above, even if its name was replaced since.
        const Status reopened = reopenRegular(found.get(), status, O_RDONLY, log);
        return reopened.ok() ? reopened : openFailed(reopened.errorNumber());
    }
    // Without /proc the name is opened again, and must still be that file;
    // a FIFO put there at that moment would be opened, though not read.
    log = FileDescriptor(::open(hostLogPath.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat opened {};
    if (!log.isOpen() || ::fstat(log.get(), &opened) != 0)
        return openFailed(errno);
    if (!sameFile(opened, status) || !S_ISREG(opened.st_mode))
        return openFailed(0, "it is not a regular file");
    return {};
}

Status DriveRoot::openRoot(const std::string& hostPath)
{
    FileDescriptor root(::open(hostPath.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!root.isOpen())
        return Status::failed("open the drive's root", errno);
    return take(std::move(root));
}

Status DriveRoot::take(FileDescriptor root)
{
    if (::fstat(root.get(), &rootStatus_) != 0)
        return Status::failed("look at the drive's root (fstat)", errno);
    // From here the new root stays held even if the trial opening below fails; a failed fstat
    // above leaves the earlier one in place.
    root_ = std::move(root);
    // Asked once, before anything relies on it: io_uring requests would
    // otherwise resolve paths where the kernel's own call is refused.
    FileDescriptor itself;
    if (const Status opened = open("", O_PATH, true, itself); !opened.ok())
        return Status::failed("open the drive's root", opened.errorNumber());
    return {};
}

Status DriveRoot::takeRoot(bool logHasDrive, const std::string& hostLogPath)
{
    constexpr const char* step = "find the root of the log's drive";
    if (logHasDrive)
        return openRoot("/");
    // The folder the path names the log in, never the folder of a link's target.
    const std::string_view folders = splitLastName(hostLogPath).folders;
    // With no folder part, "/a.log" starts at "/" and "a.log" at the working folder.
    const std::string folder = !folders.empty() ? std::string(folders) : hostLogPath.starts_with('/') ? "/" : ".";
    FileDescriptor at(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!at.isOpen())
        return Status::failed(step, errno);
    Mount here = mountOf(at.get());
    // Climb while the parent is on the same mount; the last folder reached is
    // where the log's file system is mounted. "/" is its own parent.
    while (here.error == 0) {
        FileDescriptor parent(::openat(at.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (!parent.isOpen())
            return Status::failed(step, errno);
        const Mount above = mountOf(parent.get());
        if (above.error != 0)
            return Status::failed(step, above.error);
        // For a log in /mnt/usb/logs with a file system mounted at /mnt/usb, the climb goes from
        // logs to usb; /mnt then has another mount id, so usb, still in at, becomes the root. The
        // sameFile test ends the climb at "/", where the mount id never changes.
        if (above.id != here.id || sameFile(above.folder, here.folder))
            return take(std::move(at));
        at = std::move(parent);
        // here must keep describing the folder in at, or the next comparison would be between the
        // wrong pair.
        here = above;
    }
    return Status::failed(step, here.error);
}

Status DriveRoot::open(std::string_view path, int flags, bool followLast, FileDescriptor& opened)
{
    if (kernelResolves_) {
        // openat2 fails with ENOENT on an empty path, so "." stands for the root; the copy also
        // supplies the terminating NUL a string_view may lack.
        const std::string text(path.empty() ? std::string_view(".") : path);
        struct open_how how {};
        how.flags = static_cast<std::uint64_t>(flags | O_CLOEXEC | (followLast ? 0 : O_NOFOLLOW));
        how.resolve = RESOLVE_IN_ROOT | RESOLVE_NO_MAGICLINKS;
        // One try and eight retries, nine calls at most. If the last still gives EAGAIN, that is
        // returned as the failure and no walk is tried.
        for (int attempt = 0; attempt <= racedWalkRetries; ++attempt) {
            const long fd = ::syscall(SYS_openat2, root_.get(), text.c_str(), &how, sizeof how);
            if (fd >= 0) {
                opened = FileDescriptor(static_cast<int>(fd));
                return {};
            }
            if (errno != EAGAIN)
                break;
        }
        // Refused where the kernel is older than openat2 or a filter forbids it.
        if (errno != ENOSYS && errno != EPERM)
            return Status::fromErrno("find the path inside the drive", errno);
        // Only ENOSYS and EPERM get here; this call goes on to the walk, and later ones skip
        // openat2.
        kernelResolves_ = false;
    }
    // The base class offers no other names, so this walk takes each name only as written.
    FolderWalk exactly;
    return walk({root_.get()}, path, flags, followLast, exactly, opened);
}

Status DriveRoot::walk(WalkStart start, std::string_view path, int flags, bool followLast, FolderWalk& walk,
                       FileDescriptor& opened) const
{
    if (!root_.isOpen())
        return Status::failed("find the path inside the drive", EBADF);
    return walkInsideRoot(root_.get(), start, path, flags, followLast, walk, opened);
}

Status DriveRoot::reopenRegular(int found, const struct stat& status, int flags, FileDescriptor& file) const
{
    // status is taken on trust here, so it must come from an fstat of found itself.
    if (const Status reopenable = mayReopen(status); !reopenable.ok())
        return reopenable;
    file = FileDescriptor(descriptors_.reopen(found, flags | O_NOCTTY));
    return file.isOpen() ? Status() : Status::failed(reopenStep, errno);
}

Status DriveRoot::reopenRegularKeepingAccessTime(int found, const struct stat& status, int flags, FileDescriptor& file,
                                                 bool& accessTimeKept) const
{
    // Set first, so that a refusal by mayReopen does not leave the caller's old value standing.
    accessTimeKept = false;
    if (const Status reopenable = mayReopen(status); !reopenable.ok())
        return reopenable;
    file = FileDescriptor(descriptors_.reopenKeepingAccessTime(found, flags | O_NOCTTY, accessTimeKept));
    return file.isOpen() ? Status() : Status::failed(reopenStep, errno);
}

Status DriveRoot::mayReopen(const struct stat& status) const
{
    // The type is tested before /proc, so a FIFO is reported as not regular even where reopening
    // is impossible anyway.
    if (!S_ISREG(status.st_mode))
        return Status::failed(reopenStep, 0, {}, "it is not a regular file");
    if (!canReopen())
        return Status::failed(reopenStep, ENOENT, {}, "/proc is not mounted");
    return {};
}

}  // namespace wrenfold
