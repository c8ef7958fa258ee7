/*
 * Finds files inside one drive and opens them again for reading. A root is first taken, by openLog
 * or openRoot, both ending in take; until then find and walk have nothing to resolve against. A
 * path is then resolved by openat2, or by the walk where that is refused, into a handle that holds
 * an O_PATH descriptor and the file's status, and reopen turns such a handle into a readable file.
 * Whether /proc is there decides how: with it by descriptor, without it by folder and name. Opens
 * that run out of descriptors ask the registered reliefs to let go of some.
 */
#include "host/drive_root.h"

#include "host/file_identity.h"
#include "host/mounts.h"
#include "host/path_names.h"
#include "host/walker.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace wrenfold {
namespace {

// openat2 answers EAGAIN when a rename elsewhere raced its walk.
constexpr int racedWalkRetries = 8;

constexpr const char* openLogStep = "open the match log";
constexpr const char* reopenStep = "open the file by its descriptor";

// Gives every failure of openLog the same step, whichever part failed. errorNumber is 0 where no
// call failed and the detail alone tells why.
Status openFailed(int errorNumber, const char* detail = nullptr)
{
    return Status::failed(openLogStep, errorNumber, {}, detail);
}

}  // namespace

Status DriveRoot::reopen(const Handle& found, int flags, bool keepAccessTime, FileDescriptor& file,
                         bool& accessTimeKept) const
{
    // The status was taken through an O_PATH descriptor, so type and file system are judged before
    // any real open, which on a FIFO or device could already have an effect.
    const struct stat& status = found.status();
    if (!S_ISREG(status.st_mode))
        return Status::refused(Status::Code::NotARegularFile, reopenStep, "it is not a regular file");
    bool isPseudo = false;
    if (const Status checked = pseudoFileSystems_.check(found.fd(), status.st_dev, isPseudo); !checked.ok())
        return checked;
    if (isPseudo)
        return Status::refused(Status::Code::OnPseudoFileSystem, reopenStep, "it is on a pseudo file system");
    flags |= O_NOCTTY;
    if (canReopen()) {
        // The same file as found, by construction: its fstat still holds.
        Status reopened =
            relieving([&] { return descriptors_.reopen(found.fd(), flags | (keepAccessTime ? O_NOATIME : 0), file); });
        // Set before the second try below, so that it stays false when the file opens only without
        // O_NOATIME.
        accessTimeKept = keepAccessTime && reopened.ok();
        // O_NOATIME needs the file's owner or the capability.
        if (keepAccessTime && reopened.errorNumber() == EPERM)
            reopened = relieving([&] { return descriptors_.reopen(found.fd(), flags, file); });
        return reopened;
    }
    // Without /proc it is opened again by its name, and must still be that
    // file; a FIFO put there at that moment would be opened, though not read.
    file = openRelieving([&] {
        // O_NONBLOCK keeps the open from waiting on a FIFO that took the name. The last link is
        // followed only if the first look followed it, or a different file would be reached.
        return ::openat(found.folder_.get(), found.name_.c_str(),
                        flags | O_NONBLOCK | O_CLOEXEC | (found.byNameFollows_ ? 0 : O_NOFOLLOW));
    });
    struct stat opened {};
    if (!file.isOpen() || ::fstat(file.get(), &opened) != 0)
        return Status::failed(reopenStep, errno);
    // Device, inode and type must all still match; otherwise the descriptor is closed, so that the
    // caller is not left holding another file.
    if (!sameFile(opened, status) || !S_ISREG(opened.st_mode)) {
        file = FileDescriptor();
        return Status::failed(reopenStep, EAGAIN, {}, "it was replaced meanwhile");
    }
    return {};
}

Status DriveRoot::openLog(bool logHasDrive, const std::string& hostLogPath, FileDescriptor& log, off_t& size)
{
    const LastName split = splitLastName(hostLogPath);
    // A path without a folder part starts at "/" or the working folder: "/a.log" gives "/", and
    // "a.log" gives ".".
    const std::string folderPath = !split.folders.empty()         ? std::string(split.folders)
                                   : hostLogPath.starts_with('/') ? std::string("/")
                                                                  : std::string(".");
    FileDescriptor folder(::open(folderPath.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!folder.isOpen())
        return openFailed(errno);
    Handle found;
    // An empty last name looks at the folder itself, which the directory test below then turns
    // away.
    const std::string name = split.name.empty() ? std::string(".") : std::string(split.name);
    if (const Status looked = lookAt(folder.get(), name, true, found); !looked.ok())
        return openFailed(looked.errorNumber());
    if (S_ISDIR(found.status().st_mode))
        return openFailed(0, "it is a directory, not a file");
    if (!S_ISREG(found.status().st_mode))
        return openFailed(0, "it is not a regular file");
    // The folder's descriptor is given up here, so the log has to be looked at before the climb.
    if (const Status rooted = climbToRoot(logHasDrive, std::move(folder)); !rooted.ok())
        return openFailed(rooted.errorNumber(), "the root of the drive it lies on could not be found");
    if (const Status reopened = found.reopen(O_RDONLY, log); !reopened.ok())
        return openFailed(reopened.errorNumber(), reopened.detail());
    // The size from the first look: what is appended to the log later is not counted.
    size = found.status().st_size;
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
    // The root must be in place before the find below, which resolves against it.
    root_ = std::move(root);
    // Asked once, before anything relies on it: io_uring requests would
    // otherwise resolve paths where the kernel's own call is refused.
    Handle itself;
    if (const Status opened = find("", true, itself); !opened.ok())
        return Status::failed("open the drive's root", opened.errorNumber());
    return {};
}

// Climbs from the log's folder while the parent is on the same mount: the
// last folder reached is where the log's file system is mounted. For a log
// with a drive letter the climb goes on to the top, which is its own parent.
Status DriveRoot::climbToRoot(bool toTheTop, FileDescriptor from)
{
    constexpr const char* step = "find the root of the log's drive";
    FileDescriptor at = std::move(from);
    Mount here;
    if (const Status looked = mountOf(at.get(), here); !looked.ok())
        return Status::failed(step, looked.errorNumber());
    for (;;) {
        FileDescriptor parent(::openat(at.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (!parent.isOpen())
            return Status::failed(step, errno);
        Mount above;
        if (const Status looked = mountOf(parent.get(), above); !looked.ok())
            return Status::failed(step, looked.errorNumber());
        // At "/" the parent is the folder itself, which ends either climb. With /mnt/d a mount of
        // its own, a log in /mnt/d/logs climbs to /mnt/d and stops, as /mnt has another mount id;
        // with toTheTop it goes on to "/".
        if (sameFile(above.folder, here.folder) || (!toTheTop && above.id != here.id))
            return take(std::move(at));
        at = std::move(parent);
        here = above;
    }
}

Status DriveRoot::find(std::string_view path, bool followLast, Handle& found)
{
    // Without /proc a handle is opened again by its folder and name, which
    // only the walk gives.
    if (kernelResolves_ && canReopen()) {
        const std::string text(path.empty() ? std::string_view(".") : path);
        struct open_how how {};
        how.flags = static_cast<std::uint64_t>(O_PATH | O_CLOEXEC | (followLast ? 0 : O_NOFOLLOW));
        how.resolve = RESOLVE_IN_ROOT | RESOLVE_NO_MAGICLINKS;
        FileDescriptor opened;
        // Nine tries at most: the first and eight more. If the last is still raced, EAGAIN is
        // returned as the failure, without turning to the walk.
        for (int attempt = 0; attempt <= racedWalkRetries; ++attempt) {
            opened = openRelieving(
                [&] { return static_cast<int>(::syscall(SYS_openat2, root_.get(), text.c_str(), &how, sizeof how)); });
            if (opened.isOpen() || errno != EAGAIN)
                break;
        }
        if (opened.isOpen())
            return handleFor(std::move(opened), found);
        // Refused where the kernel is older than openat2 or a filter forbids it.
        if (errno != ENOSYS && errno != EPERM)
            return Status::fromErrno("find the path inside the drive", errno);
        // Later finds go straight to the walk. Other errors, such as ENOENT, are the kernel's
        // answer about the path and have returned above.
        kernelResolves_ = false;
    }
    // The plain FolderWalk offers no other names, so each name is taken only as written.
    FolderWalk exactly;
    return walk({root_.get()}, path, followLast ? followLastLink : 0u, exactly, found);
}

bool DriveRoot::leadsOutOfTheDrive(std::string_view path) const
{
    const std::string text(path.empty() ? std::string_view(".") : path);
    struct open_how how {};
    how.flags = O_PATH | O_CLOEXEC;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    const FileDescriptor opened(static_cast<int>(::syscall(SYS_openat2, root_.get(), text.c_str(), &how, sizeof how)));
    // A step out of the root gives EXDEV, a magic link ELOOP. Other errors, a missing name or a
    // kernel without openat2 among them, count as false.
    return !opened.isOpen() && (errno == EXDEV || errno == ELOOP);
}

Status DriveRoot::walk(WalkStart start, std::string_view path, unsigned flags, FolderWalk& names, Handle& found) const
{
    if (!root_.isOpen())
        return Status::failed("find the path inside the drive", EBADF);
    // usersOwnPath is masked out, so that no caller can start a walk that resolves outside the
    // drive: flags 9 become 1.
    return walkPath(*this, start, path, flags & ~usersOwnPath, names, found);
}

Status DriveRoot::lookAt(int folder, const std::string& name, bool followLink, Handle& found) const
{
    FileDescriptor opened = openRelieving(
        [&] { return ::openat(folder, name.c_str(), O_PATH | O_CLOEXEC | (followLink ? 0 : O_NOFOLLOW)); });
    if (!opened.isOpen())
        return Status::fromErrno("look at the file", errno);
    // Clears what an earlier look left, such as a folder and name. The handle points back to this
    // object, which must outlive it.
    found = Handle();
    found.drive_ = this;
    if (::fstat(opened.get(), &found.status_) != 0)
        return Status::failed("look at the file (fstat)", errno);
    found.fd_ = std::move(opened);
    if (!canReopen()) {
        // A duplicate, since the caller may close its own descriptor of the folder before the
        // handle is opened again.
        found.folder_ = FileDescriptor(::fcntl(folder, F_DUPFD_CLOEXEC, 0));
        found.name_ = name;
        found.byNameFollows_ = followLink;
    }
    return {};
}

Status DriveRoot::handleFor(FileDescriptor opened, Handle& found) const
{
    // Only a descriptor is given here, no folder and name, so without /proc the handle could never
    // be opened again.
    if (!canReopen())
        return Status::failed("look at the file", ENOENT, {}, "/proc is not mounted");
    found = Handle();
    found.drive_ = this;
    if (::fstat(opened.get(), &found.status_) != 0)
        return Status::failed("look at the file (fstat)", errno);
    found.fd_ = std::move(opened);
    return {};
}

void DriveRoot::addDescriptorRelief(DescriptorRelief& relief) const
{
    // Only the pointer is kept: a relief must be removed before it is destroyed.
    reliefs_.push_back(&relief);
}

void DriveRoot::removeDescriptorRelief(DescriptorRelief& relief) const
{
    reliefs_.erase(std::remove(reliefs_.begin(), reliefs_.end(), &relief), reliefs_.end());
}

bool DriveRoot::relieveDescriptorShortage() const
{
    // Stops at the first relief that closes one, so a call frees one descriptor at most. With no
    // reliefs it is false, which ends the retries of openRelieving and relieving.
    return std::any_of(reliefs_.begin(), reliefs_.end(),
                       [](DescriptorRelief* relief) { return relief->letGoOfADescriptor(); });
}

}  // namespace wrenfold
