#include "host/inside_root.h"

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
#include <string>

namespace wrenfold {
namespace {

// What a walk ends with when ".." would climb above a start that does not let it.
constexpr int aboveStartError = EXDEV;

// What one name of the walk opened: a folder (for reading where it may be
// read), or, as O_PATH with its fstat, a link or the last name.
struct Step {
    FileDescriptor fd;
    bool readableFolder = false;
    struct stat status {};
};

// Opens a folder for reading at once where a folder is wanted, so that it can
// be listed with no open of its own; O_DIRECTORY keeps anything else from
// being opened.
int openStep(int folder, const std::string& name, bool wantFolder, Step& step)
{
    if (wantFolder) {
        step.fd = FileDescriptor(::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (step.fd.isOpen()) {
            step.readableFolder = true;
            step.status.st_mode = S_IFDIR;
            return 0;
        }
        // A link, a file, or a folder that may be searched but not read.
        if (errno != ELOOP && errno != ENOTDIR && errno != EACCES)
            return errno;
    }
    step.fd = FileDescriptor(::openat(folder, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (!step.fd.isOpen())
        return errno;
    return ::fstat(step.fd.get(), &step.status) == 0 ? 0 : errno;
}

bool isMagicLink(int link)
{
    struct statfs fileSystem {};
    return ::fstatfs(link, &fileSystem) == 0 && fileSystem.f_type == PROC_SUPER_MAGIC;
}

// Opens name in folder, as written unless walk answers first, then as walk
// gives it when it is not there.
int openName(FolderWalk& walk, FolderWalk::Folder folder, std::string_view name, bool wantFolder, std::string& taken,
             Step& step)
{
    taken = name;
    const bool answered = walk.answersBeforeLooking(folder);
    if (!answered) {
        const int error = openStep(folder.fd, taken, wantFolder, step);
        if (error != ENOENT)
            return error;
    }
    std::string_view instead;
    if (const Status chosen = walk.nameInsteadOf(folder, name, instead); !chosen.ok())
        return chosen.errorNumber();
    if (instead.empty() || (!answered && instead == name))
        return ENOENT;
    taken = instead;
    return openStep(folder.fd, taken, wantFolder, step);
}

// The walk, with the errno of the step that failed, or 0.
int walkNames(int root, WalkStart start, std::string_view path, int flags, bool followLast, FolderWalk& walk,
              FileDescriptor& opened)
{
    WalkStack at(start.folder);
    NamesToWalk names(path);
    std::string taken;
    for (std::string_view name = names.next(); !name.empty(); name = names.next()) {
        if (name == "..") {
            if (!at.atBottom()) {
                if (const int error = at.pop())
                    return error;
            } else if (at.bottom() != root && start.aboveStart == WalkStart::AboveStart::Fails) {
                return aboveStartError;
            }
            continue;
        }
        const bool last = names.atTheLast();
        // A folder asked for to be read is opened for reading at once.
        const bool wantFolder = !last || ((flags & O_DIRECTORY) && !(flags & O_PATH));
        const FolderWalk::Folder here = at.folder();
        walk.lookingIn(here);
        Step next;
        if (const int error = openName(walk, here, name, wantFolder, taken, next))
            return error;
        if (S_ISLNK(next.status.st_mode) && (!last || followLast)) {
            if (isMagicLink(next.fd.get()))
                return ELOOP;
            std::string target;
            if (const int error = readLinkTarget(next.fd.get(), target))
                return error;
            if (!names.followLink(target))
                return ELOOP;
            if (target.starts_with('/'))
                at.restartAt(root);
            continue;
        }
        if (last) {
            if ((flags & O_DIRECTORY) && !S_ISDIR(next.status.st_mode))
                return ENOTDIR;
            if ((flags & O_PATH) == 0 && !next.readableFolder) {
                // Opened again by its name, for reading: the O_PATH look above
                // made sure of what it is, and the name must still be that.
                FileDescriptor file(::openat(here.fd, taken.c_str(), flags | O_NOFOLLOW | O_CLOEXEC));
                struct stat fileStat {};
                if (!file.isOpen())
                    return errno;
                if (::fstat(file.get(), &fileStat) != 0)
                    return errno;
                if (!sameFile(fileStat, next.status))
                    return EAGAIN;
                next.fd = std::move(file);
            }
            opened = std::move(next.fd);
            return 0;
        }
        if (!S_ISDIR(next.status.st_mode))
            return ENOTDIR;
        at.push(std::move(next.fd), taken, next.readableFolder);
    }
    // The path ends at a folder: the start, the root, or one reached by "..".
    opened =
        (flags & O_PATH) ? at.take() : FileDescriptor(::openat(at.folder().fd, ".", (flags & ~O_NOFOLLOW) | O_CLOEXEC));
    return opened.isOpen() ? 0 : errno;
}

}  // namespace

int readLinkTarget(int link, std::string& target)
{
    char text[PATH_MAX];
    const ssize_t length = ::readlinkat(link, "", text, sizeof text);
    if (length < 0)
        return errno;
    if (static_cast<std::size_t>(length) == sizeof text)
        return ENAMETOOLONG;
    target.assign(text, static_cast<std::size_t>(length));
    return 0;
}

bool climbedAboveStart(const Status& walked)
{
    return walked.code() == Status::Code::Failed && walked.errorNumber() == aboveStartError;
}

Status walkInsideRoot(int root, WalkStart start, std::string_view path, int flags, bool followLast, FolderWalk& walk,
                      FileDescriptor& opened)
{
    const int error = walkNames(root, start, path, flags, followLast, walk, opened);
    return error == 0 ? Status() : Status::fromErrno("find the path inside the drive", error);
}

}  // namespace wrenfold
