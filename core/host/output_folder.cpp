// How the drive's root handle opens the output directory, and tells whether
// a folder lies on the drive.
#include "host/drive_root.h"

#include "host/file_identity.h"
#include "host/inside_root.h"
#include "host/mounts.h"
#include "host/path_names.h"
#include "host/walk_stack.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace wrenfold {
namespace {

constexpr const char* outputStep = "open the output directory";

// Past this many folders a climb is given up, and counts as on the drive.
constexpr int longestClimb = 4096;

Status outputFailed(int errorNumber)
{
    return Status::failed(outputStep, errorNumber);
}

// True when the folder a mount shows lies at or below the folder another
// mount of the same file system shows, both as the mount table writes them.
bool isAtOrBelow(const std::string& folder, const std::string& above)
{
    return above == "/" || folder == above || (folder.starts_with(above) && folder[above.size()] == '/');
}

// The folder open as O_PATH on found, opened again for reading where it may
// be read, else kept as it is.
Status openForListing(FileDescriptor found, FileDescriptor& folder, bool& readable)
{
    folder = FileDescriptor(::openat(found.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    readable = folder.isOpen();
    if (readable)
        return {};
    // A folder its user may write in but not list still takes copies.
    if (errno != EACCES)
        return outputFailed(errno);
    folder = std::move(found);
    return {};
}

}  // namespace

bool DriveRoot::holds(int folder) const
{
    const Mount drive = mountOf(root_.get());
    if (drive.error != 0)
        return true;
    FileDescriptor climbed;
    int at = folder;
    for (int step = 0; step < longestClimb; ++step) {
        const Mount here = mountOf(at);
        if (here.error != 0 || sameFile(here.folder, rootStatus_))
            return true;
        FileDescriptor parent(::openat(at, "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
        const Mount above = parent.isOpen() ? mountOf(parent.get()) : Mount{.error = errno};
        if (above.error != 0)
            return true;
        const bool top = sameFile(above.folder, here.folder);
        // A mount of the drive's file system elsewhere is the drive where the
        // folder it shows lies below the root's.
        if ((top || above.id != here.id) && here.folder.st_dev == rootStatus_.st_dev) {
            if (!here.idIsMountId || !drive.idIsMountId)
                return true;
            const auto shown = mountedFolder(here.id);
            const auto rootShown = mountedFolder(drive.id);
            if (!shown || !rootShown || isAtOrBelow(*shown, *rootShown))
                return true;
        }
        if (top)
            return false;
        climbed = std::move(parent);
        at = climbed.get();
    }
    return true;
}

Status DriveRoot::openOutputFolder(const std::string& hostPath, FileDescriptor& folder, bool& readable) const
{
    const auto isRoot = [&](int fd) {
        struct stat status {};
        return ::fstat(fd, &status) == 0 && sameFile(status, rootStatus_);
    };
    WalkStack at(-1);
    // How deep the drive's root was met on the way, where it was.
    constexpr std::size_t rootNotMet = SIZE_MAX;
    std::size_t rootDepth = rootNotMet;
    // Starts the way again at a folder of the user's, which may be the root.
    const auto restartAt = [&](int from, const char* path) {
        FileDescriptor bottom(::openat(from, path, O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (!bottom.isOpen())
            return errno;
        rootDepth = isRoot(bottom.get()) ? 0 : rootNotMet;
        at.restartAt(std::move(bottom));
        return 0;
    };
    if (const int error = restartAt(AT_FDCWD, hostPath.starts_with('/') ? "/" : "."))
        return outputFailed(error);
    NamesToWalk names(hostPath);
    for (std::string_view name = names.next(); !name.empty(); name = names.next()) {
        if (name == "..") {
            if (!at.atBottom()) {
                if (const int error = at.pop())
                    return outputFailed(error);
                if (rootDepth != rootNotMet && rootDepth > at.depth())
                    rootDepth = rootNotMet;
                continue;
            }
            // Above where a relative path starts: the user's own folders.
            if (const int error = restartAt(at.bottom(), ".."))
                return outputFailed(error);
            continue;
        }
        // As a folder first, so that an automounted one is mounted; what is no
        // folder is looked at again, as it may be a link.
        const std::string nameText(name);
        FileDescriptor next(::openat(at.folder().fd, nameText.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!next.isOpen() && errno == ENOTDIR)
            next = FileDescriptor(::openat(at.folder().fd, nameText.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        struct stat status {};
        if (!next.isOpen() || ::fstat(next.get(), &status) != 0)
            return outputFailed(errno);
        if (S_ISLNK(status.st_mode)) {
            std::string target;
            if (const int error = readLinkTarget(next.get(), target))
                return outputFailed(error);
            if (holds(at.folder().fd)) {
                // The drive's link, and all that follows it, inside the drive.
                WalkStart start{fd()};
                std::string inside = target + "/" + std::string(names.rest());
                if (!target.starts_with('/')) {
                    if (rootDepth != rootNotMet)
                        inside = at.namesPast(rootDepth) + "/" + inside;
                    else
                        start = {at.folder().fd, WalkStart::AboveStart::Stays};
                }
                FolderWalk exactly;
                FileDescriptor found;
                const Status walked = walk(start, inside, O_PATH | O_DIRECTORY, true, exactly, found);
                if (!walked.ok())
                    return outputFailed(walked.errorNumber());
                return openForListing(std::move(found), folder, readable);
            }
            if (target.starts_with('/')) {
                if (const int error = restartAt(AT_FDCWD, "/"))
                    return outputFailed(error);
            }
            if (!names.followLink(target))
                return outputFailed(ELOOP);
            continue;
        }
        if (!S_ISDIR(status.st_mode))
            return outputFailed(ENOTDIR);
        at.push(std::move(next), name, false);
        if (sameFile(status, rootStatus_))
            rootDepth = at.depth();
    }
    return openForListing(at.take(), folder, readable);
}

}  // namespace wrenfold
