// How the drive's root handle opens the output directory, and tells whether
// a folder lies on the drive.
#include "host/drive_root.h"

#include "host/file_identity.h"
#include "host/mounts.h"
#include "host/walker.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace wrenfold {
namespace {

constexpr const char* outputStep = "open the output directory";

// Past this many folders a climb is given up, and counts as on the drive.
constexpr int longestClimb = 4096;
// An overlay's layers may be views of the drive themselves, so many deep.
constexpr int deepestLayers = 4;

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
        return Status::failed(outputStep, errno);
    folder = std::move(found);
    return {};
}

// True when both mounts are of one file system: one superblock, or one
// device or image they were mounted from, as a btrfs subvolume is.
bool sameFileSystem(const MountEntry& a, const MountEntry& b)
{
    if (a.device == b.device)
        return true;
    return a.fileSystemType == b.fileSystemType && a.source.starts_with('/') &&
           sourceBehind(a.source) == sourceBehind(b.source);
}

}  // namespace

bool DriveRoot::holds(int folder) const
{
    return holds(folder, 0);
}

bool DriveRoot::holds(int folder, int depth) const
{
    FileDescriptor climbed;
    int at = folder;
    for (int step = 0; step < longestClimb; ++step) {
        Mount here;
        if (!mountOf(at, here).ok() || sameFile(here.folder, rootStatus_))
            return true;
        FileDescriptor parent(::openat(at, "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
        Mount above;
        if (!parent.isOpen() || !mountOf(parent.get(), above).ok())
            return true;
        // At the top of its mount without meeting the root: on the drive only
        // where that mount shows it.
        if (sameFile(above.folder, here.folder) || above.id != here.id) {
            if (!here.idIsMountId)
                return here.folder.st_dev == rootStatus_.st_dev;
            return mountShowsTheDrive(here.id, depth);
        }
        climbed = std::move(parent);
        at = climbed.get();
    }
    return true;
}

bool DriveRoot::mountShowsTheDrive(std::uint64_t mountId, int depth) const
{
    Mount drive;
    if (!mountOf(root_.get(), drive).ok() || !drive.idIsMountId)
        return true;
    // The drive's own mount, climbed to its top without meeting the root:
    // the folder lies beside the root, not below it.
    if (mountId == drive.id)
        return false;
    std::vector<MountEntry> table;
    if (!readMountTable(table).ok())
        return true;
    const MountEntry* here = findMount(table, mountId);
    const MountEntry* driveMount = findMount(table, drive.id);
    if (!here || !driveMount)
        return true;
    if (sameFileSystem(*here, *driveMount))
        return isAtOrBelow(here->shownFolder, driveMount->shownFolder);
    if (here->fileSystemType == "overlay") {
        if (depth >= deepestLayers)
            return true;
        for (const std::string& layer : overlayLayers(here->superOptions)) {
            const FileDescriptor layerFolder(::open(layer.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
            if (!layerFolder.isOpen() || holds(layerFolder.get(), depth + 1))
                return true;
        }
    }
    return false;
}

Status DriveRoot::openOutputFolder(const std::string& hostPath, FileDescriptor& folder, bool& readable) const
{
    FileDescriptor start(::open(hostPath.starts_with('/') ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!start.isOpen())
        return Status::failed(outputStep, errno);
    FolderWalk exactly;
    Handle found;
    const Status walked =
        walkPath(*this, {start.get()}, hostPath, usersOwnPath | lastIsFolder | followLastLink, exactly, found);
    if (!walked.ok())
        return Status::failed(outputStep, walked.errorNumber());
    return openForListing(found.release(), folder, readable);
}

}  // namespace wrenfold
