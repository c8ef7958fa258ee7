#include "copy/identical_copy.h"

#include "copy/modes_kept.h"
#include "core/file_descriptor.h"
#include "host/file_identity.h"
#include "host/handle.h"

#include <fcntl.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace wrenfold {

namespace {

// A copy keeps the holes of a sparse source and a replacement leaves a dense
// file where the source is dense, so either way the allocation counts too: a
// file that looks sparse is replaced rather than compared.
bool looksSparse(const struct stat& file)
{
    return static_cast<std::int64_t>(file.st_blocks) * 512 < file.st_size;
}

bool sameTime(const struct timespec& a, const struct timespec& b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// A new copy gets no extended attributes but the security labels the system
// gives every file (and an ACL where its folder has a default one), so a
// destination with others, such as an ACL, file capabilities, user attributes
// or streams, is replaced: keeping it would keep them. A list too long to
// read counts as having them.
bool hasOnlyAttributesANewCopyGets(int file)
{
    char names[256];
    const ssize_t length = ::flistxattr(file, names, sizeof names);
    if (length < 0)
        return errno == ENOTSUP;
    for (ssize_t at = 0; at < length;) {
        const std::string_view name(names + at);
        if (!name.starts_with("security.") || name == "security.capability")
            return false;
        at += static_cast<ssize_t>(name.size()) + 1;
    }
    return true;
}

// Reads up to size bytes at offset, less only at the end of the file; -1 on an error.
ssize_t readFully(int fd, char* bytes, std::size_t size, off_t offset)
{
    std::size_t got = 0;
    while (got < size) {
        const ssize_t part = ::pread(fd, bytes + got, size - got, offset + static_cast<off_t>(got));
        if (part < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        if (part == 0)
            break;
        got += static_cast<std::size_t>(part);
    }
    return static_cast<ssize_t>(got);
}

// While a large file is compared, the kernel is asked for the next stretch
// of both, so that a cold disk, or a FUSE daemon, has many reads in flight
// and not only the few its own read-ahead makes.
constexpr off_t stretchAskedAhead = off_t(4) << 20;

// True when both files give the same bytes from their start up to length,
// as much as a copy takes of the source.
bool sameBytes(int source, int destination, off_t length, std::span<char> buffer)
{
    const std::size_t half = buffer.size() / 2;
    char* const sourceBytes = buffer.data();
    char* const destinationBytes = buffer.data() + half;
    for (off_t offset = 0; offset < length;) {
        if (offset % stretchAskedAhead == 0 && offset + stretchAskedAhead < length) {
            ::posix_fadvise(source, offset + stretchAskedAhead, 2 * stretchAskedAhead, POSIX_FADV_WILLNEED);
            ::posix_fadvise(destination, offset + stretchAskedAhead, 2 * stretchAskedAhead, POSIX_FADV_WILLNEED);
        }
        const auto want = static_cast<std::size_t>(std::min<off_t>(length - offset, static_cast<off_t>(half)));
        const ssize_t fromSource = readFully(source, sourceBytes, want, offset);
        const ssize_t fromDestination = readFully(destination, destinationBytes, want, offset);
        if (fromSource < 0 || fromSource != fromDestination ||
            std::memcmp(sourceBytes, destinationBytes, static_cast<std::size_t>(fromSource)) != 0)
            return false;
        // A source that shrank meanwhile is not what the destination holds.
        if (fromSource == 0)
            return false;
        offset += fromSource;
    }
    return true;
}

// The regular file found at the destination, whose fstat is destination,
// open for reading, when it holds the bytes of source and has been given its
// mode and times; else nothing.
FileDescriptor keepAsItIs(const Handle& found, int source, const struct stat& sourceStat, mode_t mode,
                          const CopyOwner& owner, std::span<char> buffer)
{
    const struct stat& destination = found.status();
    if (!S_ISREG(destination.st_mode) || destination.st_size != sourceStat.st_size)
        return {};
    // The source itself is left alone by the replacement's own check.
    if (sameFile(destination, sourceStat))
        return {};
    if (destination.st_uid != owner.user || destination.st_gid != owner.group || looksSparse(destination) ||
        looksSparse(sourceStat))
        return {};
    const bool modeDiffers = (destination.st_mode & 07777) != mode;
    bool timesDiffer =
        !sameTime(destination.st_atim, sourceStat.st_atim) || !sameTime(destination.st_mtim, sourceStat.st_mtim);
    // Other names of the file must keep its mode and times, as a replacement leaves them.
    if ((modeDiffers || timesDiffer) && destination.st_nlink > 1)
        return {};
    // Opened through its O_PATH descriptor, so that whatever replaced the
    // name meanwhile is not opened; where its access time is kept, the
    // comparison is free to rely on it.
    bool accessTimeKept = false;
    FileDescriptor readable;
    // The bytes first: where they differ, as they do in most copies replaced,
    // the attributes need no look.
    if (!found.reopenKeepingAccessTime(O_RDONLY, readable, accessTimeKept).ok() ||
        !sameBytes(source, readable.get(), sourceStat.st_size, buffer) ||
        !hasOnlyAttributesANewCopyGets(readable.get()))
        return {};
    // Reading may have moved its access time.
    if (!accessTimeKept) {
        if (destination.st_nlink > 1)
            return {};
        timesDiffer = true;
    }
    // Where the file system keeps no permission bits or times, a copy made
    // anew would have none either: the one there is as good.
    if (modeDiffers && ::fchmod(readable.get(), mode) != 0 && !keepsNoModesOrTimes(errno))
        return {};
    const struct timespec times[2] = {sourceStat.st_atim, sourceStat.st_mtim};
    if (timesDiffer && ::futimens(readable.get(), times) != 0 && !keepsNoModesOrTimes(errno))
        return {};
    return readable;
}

}  // namespace

EarlierCopy keepIdenticalCopy(int directory, const std::string& fileName, int source, const struct stat& sourceStat,
                              mode_t mode, const CopyOwner& owner, const DriveRoot& drive, std::span<char> buffer)
{
    Handle found;
    if (!drive.lookAt(directory, fileName, false, found).ok())
        return {};
    // Without /proc it is not opened: only by name could it be, which could open a FIFO.
    if (!drive.canReopen())
        return {{}, found.status()};
    return {keepAsItIs(found, source, sourceStat, mode, owner, buffer), found.status()};
}

}  // namespace wrenfold
