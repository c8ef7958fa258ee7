#include "host/drive_root.h"

#include "host/inside_root.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <cstdint>
#include <string_view>

namespace wrenfold {
namespace {

// What tells one mount from another: its mount id where the kernel gives it,
// else its device, which a bind mount shares with the file system it shows.
struct Mount {
    std::uint64_t id = 0;
    struct stat folder {};
    int error = 0;
};

Mount mountOf(int folder)
{
    Mount mount;
    struct statx file {};
    if (::statx(folder, "", AT_EMPTY_PATH, STATX_MNT_ID, &file) != 0 || ::fstat(folder, &mount.folder) != 0) {
        mount.error = errno;
        return mount;
    }
    mount.id = (file.stx_mask & STATX_MNT_ID) ? file.stx_mnt_id : ::makedev(file.stx_dev_major, file.stx_dev_minor);
    return mount;
}

bool sameInode(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

std::string folderOf(const std::string& filePath)
{
    const auto slash = filePath.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : filePath.substr(0, slash);
}

}  // namespace

Status findDriveRoot(bool logHasDrive, const std::string& hostLogPath, FileDescriptor& root)
{
    constexpr const char* step = "find the root of the log's drive";
    const std::string start = logHasDrive ? "/" : folderOf(hostLogPath);
    root = FileDescriptor(::open(start.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!root.isOpen())
        return Status::failed(step, errno);
    if (logHasDrive)
        return {};
    Mount here = mountOf(root.get());
    // Climb while the parent is on the same mount; the last folder reached is
    // where the log's file system is mounted. "/" is its own parent.
    while (here.error == 0) {
        FileDescriptor parent(::openat(root.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (!parent.isOpen()) {
            here.error = errno;
            break;
        }
        const Mount above = mountOf(parent.get());
        if (above.error != 0) {
            here.error = above.error;
            break;
        }
        if (above.id != here.id || sameInode(above.folder, here.folder))
            return {};
        root = std::move(parent);
        here = above;
    }
    root = FileDescriptor();
    return Status::failed(step, here.error);
}

Status openOutputFolder(int root, const std::string& hostPath, FileDescriptor& folder, bool& readable)
{
    constexpr const char* step = "open the output directory";
    const Mount drive = mountOf(root);
    if (drive.error != 0)
        return Status::failed(step, drive.error);
    FileDescriptor at(::open(hostPath.starts_with('/') ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!at.isOpen())
        return Status::failed(step, errno);
    std::string_view rest = hostPath;
    // The user's own folders are followed as the kernel follows them, up to
    // the first one on the drive.
    for (;;) {
        const Mount here = mountOf(at.get());
        if (here.error != 0)
            return Status::failed(step, here.error);
        if (here.id == drive.id)
            break;
        while (rest.starts_with('/'))
            rest.remove_prefix(1);
        if (rest.empty())
            break;
        const std::size_t end = rest.find('/');
        const std::string name(rest.substr(0, end));
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end);
        FileDescriptor next(::openat(at.get(), name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (!next.isOpen())
            return Status::failed(step, errno);
        at = std::move(next);
    }
    FolderWalk exactly;
    readable = true;
    Status opened = walkInsideRoot(root, at.get(), rest, O_RDONLY | O_DIRECTORY, true, exactly, folder);
    if (opened.errorNumber() == EACCES) {
        // A folder its user may write in but not list still takes copies.
        readable = false;
        opened = walkInsideRoot(root, at.get(), rest, O_PATH | O_DIRECTORY, true, exactly, folder);
    }
    return opened.ok() ? opened : Status::failed(step, opened.errorNumber());
}

}  // namespace wrenfold
