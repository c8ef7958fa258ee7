#include "host/inside_root.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <string>

namespace wrenfold {
namespace {

// As many links as the kernel follows in one path.
constexpr int maxLinks = 40;
// openat2 answers EAGAIN when a rename elsewhere raced its walk.
constexpr int racedWalkRetries = 8;

bool sameInode(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Takes the next name off the front of rest; "" when none is left.
std::string_view nextName(std::string_view& rest)
{
    while (!rest.empty() && rest.front() == '/')
        rest.remove_prefix(1);
    const std::size_t end = rest.find('/');
    const std::string_view name = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end);
    return name;
}

// True when nothing but separators and "." is left.
bool onlyDotsLeft(std::string_view rest)
{
    for (std::string_view name = nextName(rest); !name.empty(); name = nextName(rest))
        if (name != ".")
            return false;
    return true;
}

// The walk's folder: borrowed while it is the start or the root, owned after.
class Position {
public:
    explicit Position(int borrowed) : fd_(borrowed) {}
    int fd() const { return fd_; }
    FolderWalk::Folder folder() const { return {fd_, readable_}; }
    void moveTo(FileDescriptor folder, bool readable)
    {
        owned_ = std::move(folder);
        fd_ = owned_.get();
        readable_ = readable;
    }
    void moveToBorrowed(int folder)
    {
        owned_ = FileDescriptor();
        fd_ = folder;
        readable_ = false;
    }
    FileDescriptor take()
    {
        if (owned_.isOpen())
            return std::move(owned_);
        return FileDescriptor(::fcntl(fd_, F_DUPFD_CLOEXEC, 0));
    }

private:
    int fd_;
    bool readable_ = false;
    FileDescriptor owned_;
};

// What one name of the walk opened: a folder (for reading where it may be
// read), or, as O_PATH with its fstat, a link or the last name.
struct Step {
    FileDescriptor fd;
    bool readableFolder = false;
    struct stat status {};
};

// Opens a folder on the way for reading at once, so that it can be listed
// with no open of its own; O_DIRECTORY keeps anything else from being opened.
int openStep(int folder, const std::string& name, bool last, Step& step)
{
    if (!last) {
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

// Cleared once the kernel refuses openat2: it does not start to take it later.
bool kernelResolvesInRoot = true;

// The walk, with the errno of the step that failed, or 0.
int walkNames(int root, int start, std::string_view path, int flags, bool followLast, FolderWalk& walk,
              FileDescriptor& opened)
{
    // Looked at only for "..", which stays at the root.
    struct stat rootStat {};
    bool rootLookedAt = false;
    Position at(start);
    // The path still to walk; a link's target goes in front of what is left.
    std::string rest(path);
    std::string_view remaining = rest;
    int linksFollowed = 0;
    for (;;) {
        const std::string_view name = nextName(remaining);
        if (name.empty())
            break;
        if (name == ".")
            continue;
        if (name == "..") {
            if (!rootLookedAt && ::fstat(root, &rootStat) != 0)
                return errno;
            rootLookedAt = true;
            struct stat here {};
            if (::fstat(at.fd(), &here) != 0)
                return errno;
            if (!sameInode(here, rootStat)) {
                FileDescriptor parent(::openat(at.fd(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
                if (!parent.isOpen())
                    return errno;
                at.moveTo(std::move(parent), false);
            }
            continue;
        }
        const bool last = onlyDotsLeft(remaining);
        walk.lookingIn(at.folder());
        std::string taken(name);
        Step next;
        int error = openStep(at.fd(), taken, last, next);
        if (error == ENOENT) {
            std::string_view instead;
            if (const Status chosen = walk.nameInsteadOf(at.folder(), name, instead); !chosen.ok())
                return chosen.errorNumber();
            if (instead.empty())
                return ENOENT;
            taken = instead;
            error = openStep(at.fd(), taken, last, next);
        }
        if (error != 0)
            return error;
        if (S_ISLNK(next.status.st_mode) && (!last || followLast)) {
            if (++linksFollowed > maxLinks || isMagicLink(next.fd.get()))
                return ELOOP;
            char target[PATH_MAX];
            const ssize_t length = ::readlinkat(next.fd.get(), "", target, sizeof target);
            if (length < 0)
                return errno;
            if (static_cast<std::size_t>(length) == sizeof target)
                return ENAMETOOLONG;
            if (length > 0 && target[0] == '/')
                at.moveToBorrowed(root);
            rest = std::string(target, static_cast<std::size_t>(length)) + "/" + std::string(remaining);
            remaining = rest;
            continue;
        }
        if (last) {
            if ((flags & O_DIRECTORY) && !S_ISDIR(next.status.st_mode))
                return ENOTDIR;
            if ((flags & O_PATH) == 0) {
                // Opened again by its name, for reading: the O_PATH look above
                // made sure of what it is, and the name must still be that.
                FileDescriptor file(::openat(at.fd(), taken.c_str(), flags | O_NOFOLLOW | O_CLOEXEC));
                struct stat fileStat {};
                if (!file.isOpen())
                    return errno;
                if (::fstat(file.get(), &fileStat) != 0)
                    return errno;
                if (!sameInode(fileStat, next.status))
                    return EAGAIN;
                next.fd = std::move(file);
            }
            opened = std::move(next.fd);
            return 0;
        }
        if (!S_ISDIR(next.status.st_mode))
            return ENOTDIR;
        at.moveTo(std::move(next.fd), next.readableFolder);
    }
    // The path ends at a folder: the start, the root, or one reached by "..".
    opened = (flags & O_PATH) ? at.take() : FileDescriptor(::openat(at.fd(), ".", (flags & ~O_NOFOLLOW) | O_CLOEXEC));
    return opened.isOpen() ? 0 : errno;
}

Status walked(int error)
{
    return error == 0 ? Status() : Status::fromErrno("find the path inside the drive", error);
}

}  // namespace

Status walkInsideRoot(int root, int start, std::string_view path, int flags, bool followLast, FolderWalk& walk,
                      FileDescriptor& opened)
{
    return walked(walkNames(root, start, path, flags, followLast, walk, opened));
}

Status openInsideRoot(int root, std::string_view path, int flags, bool followLast, FileDescriptor& opened)
{
    if (kernelResolvesInRoot) {
        const std::string text(path.empty() ? std::string_view(".") : path);
        struct open_how how {};
        how.flags = static_cast<std::uint64_t>(flags | O_CLOEXEC | (followLast ? 0 : O_NOFOLLOW));
        how.resolve = RESOLVE_IN_ROOT | RESOLVE_NO_MAGICLINKS;
        for (int attempt = 0; attempt <= racedWalkRetries; ++attempt) {
            const long fd = ::syscall(SYS_openat2, root, text.c_str(), &how, sizeof how);
            if (fd >= 0) {
                opened = FileDescriptor(static_cast<int>(fd));
                return {};
            }
            if (errno != EAGAIN)
                break;
        }
        // Refused where the kernel is older than openat2 or a filter forbids it.
        if (errno != ENOSYS && errno != EPERM)
            return walked(errno);
        kernelResolvesInRoot = false;
    }
    FolderWalk exactly;
    return walkInsideRoot(root, root, path, flags, followLast, exactly, opened);
}

}  // namespace wrenfold
