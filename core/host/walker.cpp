#include "host/walker.h"

#include "host/drive_root.h"
#include "host/file_identity.h"
#include "host/path_names.h"
#include "host/walk_stack.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

namespace wrenfold {
namespace {

// What a walk ends with when ".." would climb above a start that does not let it.
constexpr int aboveStartError = EXDEV;

constexpr const char* walkStep = "find the path inside the drive";

bool isShortOfDescriptors(int errorNumber)
{
    return errorNumber == EMFILE || errorNumber == ENFILE;
}

// The kernel's own links, /proc/self/... among them, lie on /proc.
bool isOnProc(int fd)
{
    struct statfs fileSystem {};
    return ::fstatfs(fd, &fileSystem) == 0 && fileSystem.f_type == PROC_SUPER_MAGIC;
}

}  // namespace

bool climbedAboveStart(const Status& walked)
{
    return walked.code() == Status::Code::Failed && walked.errorNumber() == aboveStartError;
}

Status readLinkTarget(int link, std::string& target)
{
    char text[PATH_MAX];
    const ssize_t length = ::readlinkat(link, "", text, sizeof text);
    if (length < 0)
        return Status::fromErrno("read a link", errno);
    if (static_cast<std::size_t>(length) == sizeof text)
        return Status::fromErrno("read a link", ENAMETOOLONG);
    target.assign(text, static_cast<std::size_t>(length));
    return {};
}

// One walk: its way so far, the names left, and whether it is inside the drive yet.
class Walker {
public:
    Walker(const DriveRoot& drive, WalkStart start, std::string_view path, unsigned flags, FolderWalk& names)
        : drive_(drive),
          start_(start),
          flags_(flags),
          lookups_(names),
          // A start that lets no ".." above it needs no mark: a climb there
          // ends the walk, which its caller takes again from the root.
          way_(start.folder, start.aboveStart == WalkStart::AboveStart::Stays && isRoot(start.folder)),
          names_(path),
          inside_((flags & usersOwnPath) == 0)
    {
    }

    Status walk(Handle& found);

private:
    // What one name of the walk opened: a folder (for reading where it may be
    // read), or, as O_PATH with its fstat, a link or the last name.
    struct Step {
        FileDescriptor fd;
        bool readable = false;
        struct stat status {};
    };

    bool isRoot(int folder) const
    {
        struct stat status {};
        return ::fstat(folder, &status) == 0 && sameFile(status, drive_.rootStatus());
    }
    bool wantsFolder(bool last) const { return !last || (flags_ & lastIsFolder); }

    // Opens through open, letting go of descriptors held here and by the run
    // when the process has none left, and trying again.
    template <typename Open>
    FileDescriptor opened(Open open)
    {
        for (;;) {
            FileDescriptor fd(open());
            if (fd.isOpen() || !isShortOfDescriptors(errno))
                return fd;
            const int shortage = errno;
            if (!drive_.relieveDescriptorShortage() && !way_.letGoOfOldest()) {
                errno = shortage;
                return fd;
            }
        }
    }

    Status climb();
    Status openStep(int folder, const std::string& name, bool wantFolder, Step& step);
    Status openName(std::string_view name, bool wantFolder, Step& step);
    Status followLink(Step& link, bool last, bool& finished, Handle& found);
    Status followInside(const std::string& target);
    // The handle of what was reached, found as name in the newest folder.
    Status finish(Step step, std::string_view name, Handle& found);
    Status finishAtFolder(Handle& found);

    const DriveRoot& drive_;
    WalkStart start_;
    unsigned flags_;
    FolderWalk& lookups_;
    WalkStack way_;
    NamesToWalk names_;
    bool inside_;
    // Came inside the drive at a link of the user's path, with the root not on
    // the way: ".." above where it came in climbs while it stays on the drive.
    bool climbsToTheRoot_ = false;
    std::string taken_;  // the last name as found
};

Status Walker::walk(Handle& found)
{
    for (std::string_view name = names_.next(); !name.empty(); name = names_.next()) {
        if (name == "..") {
            if (const Status climbed = climb(); !climbed.ok())
                return climbed;
            continue;
        }
        const bool last = names_.atTheLast();
        Step next;
        if (const Status looked = openName(name, wantsFolder(last), next); !looked.ok())
            return looked;
        if (S_ISLNK(next.status.st_mode) && (!last || (flags_ & followLastLink))) {
            bool finished = false;
            if (const Status followed = followLink(next, last, finished, found); !followed.ok() || finished)
                return followed;
            continue;
        }
        if (last)
            return finish(std::move(next), taken_, found);
        if (!S_ISDIR(next.status.st_mode))
            return Status::fromErrno(walkStep, ENOTDIR);
        // Along the user's own path every folder is looked at: the drive's
        // root may be among them.
        const bool root = !inside_ && sameFile(next.status, drive_.rootStatus());
        way_.push(std::move(next.fd), taken_, next.readable, root);
    }
    return finishAtFolder(found);
}

Status Walker::climb()
{
    if (inside_ && way_.atRoot())
        return {};
    if (!way_.atBottom())
        return way_.pop();
    if (inside_ && !climbsToTheRoot_) {
        if (start_.aboveStart == WalkStart::AboveStart::Fails)
            return Status::failed(walkStep, aboveStartError);
        return {};
    }
    // Above where the walk started, as the kernel climbs; inside the drive
    // only while that stays on it.
    FileDescriptor parent = opened([&] { return ::openat(way_.bottom(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC); });
    if (!parent.isOpen())
        return Status::fromErrno(walkStep, errno);
    if (inside_ && !drive_.holds(parent.get()))
        return {};
    const bool root = isRoot(parent.get());
    way_.restartAt(std::move(parent), root);
    return {};
}

// Opens a folder for reading at once where foldersReadable asks for that, so
// that it can be listed with no open of its own; O_DIRECTORY keeps anything
// else from being opened, and mounts an automounted folder.
Status Walker::openStep(int folder, const std::string& name, bool wantFolder, Step& step)
{
    if (wantFolder) {
        const int folderFlags = (flags_ & foldersReadable) ? O_RDONLY | O_DIRECTORY : O_PATH | O_DIRECTORY;
        step.fd = opened([&] { return ::openat(folder, name.c_str(), folderFlags | O_NOFOLLOW | O_CLOEXEC); });
        if (step.fd.isOpen()) {
            step.readable = (flags_ & foldersReadable) != 0;
            // Only the user's own path needs to know which folder it reached.
            if (inside_ && !names_.atTheLast()) {
                step.status.st_mode = S_IFDIR;
                return {};
            }
            return ::fstat(step.fd.get(), &step.status) == 0 ? Status() : Status::failed(walkStep, errno);
        }
        // A link, a file, or a folder that may be searched but not read.
        if (errno != ELOOP && errno != ENOTDIR && errno != EACCES)
            return Status::fromErrno(walkStep, errno);
    }
    step.fd = opened([&] { return ::openat(folder, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC); });
    if (!step.fd.isOpen())
        return Status::fromErrno(walkStep, errno);
    return ::fstat(step.fd.get(), &step.status) == 0 ? Status() : Status::failed(walkStep, errno);
}

// Opens name in the newest folder, as written unless the lookups answer
// first, then as they give it when it is not there.
Status Walker::openName(std::string_view name, bool wantFolder, Step& step)
{
    const FolderWalk::Folder here{way_.folder(), way_.folderIsReadable()};
    lookups_.lookingIn(here);
    taken_ = name;
    const bool answered = lookups_.answersBeforeLooking(here);
    if (!answered) {
        const Status looked = openStep(here.fd, taken_, wantFolder, step);
        if (looked.code() != Status::Code::NotFound || looked.errorNumber() != ENOENT)
            return looked;
    }
    std::string_view instead;
    if (const Status chosen = lookups_.nameInsteadOf(here, name, instead); !chosen.ok())
        return chosen;
    if (instead.empty() || (!answered && instead == name))
        return Status::fromErrno(walkStep, ENOENT);
    taken_ = instead;
    return openStep(here.fd, taken_, wantFolder, step);
}

Status Walker::followLink(Step& link, bool last, bool& finished, Handle& found)
{
    if (inside_ && isOnProc(link.fd.get()))
        return Status::fromErrno(walkStep, ELOOP);
    if (!inside_ && isOnProc(link.fd.get())) {
        // The kernel's own links along the user's path (/proc/self/cwd,
        // /dev/fd/N) lead where the kernel says, which no text of them tells.
        const bool folder = wantsFolder(last);
        Step target;
        target.fd = opened(
            [&] { return ::openat(way_.folder(), taken_.c_str(), O_PATH | O_CLOEXEC | (folder ? O_DIRECTORY : 0)); });
        if (!target.fd.isOpen() || ::fstat(target.fd.get(), &target.status) != 0)
            return Status::fromErrno(walkStep, errno);
        if (last) {
            finished = true;
            return finish(std::move(target), taken_, found);
        }
        const bool root = sameFile(target.status, drive_.rootStatus());
        way_.restartAt(std::move(target.fd), root);
        return {};
    }
    std::string target;
    if (const Status read = readLinkTarget(link.fd.get(), target); !read.ok())
        return read;
    if (!inside_ && drive_.holds(way_.folder())) {
        // A link the drive holds is the drive's: it and all after it stay inside.
        inside_ = true;
        if (way_.holdsRoot()) {
            if (const Status rebased = way_.rebaseAtRoot(); !rebased.ok())
                return rebased;
        } else {
            FileDescriptor here = way_.take();
            if (!here.isOpen())
                return Status::fromErrno(walkStep, errno);
            way_.restartAt(std::move(here), false);
            climbsToTheRoot_ = true;
        }
    }
    if (inside_)
        return followInside(target);
    if (!names_.followLink(target))
        return Status::fromErrno(walkStep, ELOOP);
    if (target.starts_with('/')) {
        FileDescriptor top = opened([] { return ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC); });
        if (!top.isOpen())
            return Status::fromErrno(walkStep, errno);
        const bool root = isRoot(top.get());
        way_.restartAt(std::move(top), root);
    }
    return {};
}

Status Walker::followInside(const std::string& target)
{
    if (!names_.followLink(target))
        return Status::fromErrno(walkStep, ELOOP);
    if (target.starts_with('/')) {
        way_.restartAt(drive_.fd(), true);
        climbsToTheRoot_ = false;
    }
    return {};
}

Status Walker::finish(Step step, std::string_view name, Handle& found)
{
    if ((flags_ & lastIsFolder) && !S_ISDIR(step.status.st_mode))
        return Status::fromErrno(walkStep, ENOTDIR);
    Handle handle;
    handle.drive_ = &drive_;
    handle.fd_ = std::move(step.fd);
    handle.status_ = step.status;
    handle.readableFolder_ = step.readable;
    // Without /proc it can only be opened again by its name.
    if (!drive_.canReopen()) {
        handle.folder_ = FileDescriptor(::fcntl(way_.folder(), F_DUPFD_CLOEXEC, 0));
        handle.name_ = name;
    }
    found = std::move(handle);
    return {};
}

// The path ends at a folder: the start, the root, or one reached by "..".
Status Walker::finishAtFolder(Handle& found)
{
    Step step;
    if ((flags_ & foldersReadable) && (flags_ & lastIsFolder)) {
        step.fd = opened([&] { return ::openat(way_.folder(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
        step.readable = step.fd.isOpen();
        if (!step.readable && errno != EACCES)
            return Status::fromErrno(walkStep, errno);
    }
    if (!step.fd.isOpen())
        step.fd = way_.take();
    if (!step.fd.isOpen() || ::fstat(step.fd.get(), &step.status) != 0)
        return Status::fromErrno(walkStep, errno);
    return finish(std::move(step), ".", found);
}

Status walkPath(const DriveRoot& drive, WalkStart start, std::string_view path, unsigned flags, FolderWalk& names,
                Handle& found)
{
    Walker walker(drive, start, path, flags, names);
    return walker.walk(found);
}

}  // namespace wrenfold
