#include "source_file.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/statfs.h>

#include <cerrno>

namespace wrenfold {

namespace {

// Not in every version of <linux/magic.h>.
constexpr decltype(statfs::f_type) configFsMagic = 0x62656570;

// File systems that make their files' contents up when they are read, with
// sizes that say nothing about them (4096 or 0).
bool isPseudoFileSystem(const struct statfs& fileSystem)
{
    switch (fileSystem.f_type) {
    case PROC_SUPER_MAGIC:
    case SYSFS_MAGIC:
    case DEBUGFS_MAGIC:
    case TRACEFS_MAGIC:
    case SECURITYFS_MAGIC:
    case configFsMagic:
    case CGROUP_SUPER_MAGIC:
    case CGROUP2_SUPER_MAGIC:
        return true;
    default:
        return false;
    }
}

// A path that names nothing here is missing, so that the caller may try
// another spelling of it; any other error fails the copy.
CopyResult lookupFailed(const char* step, int errorNumber)
{
    return {namesNothing(errorNumber) ? CopyStatus::SourceMissing : CopyStatus::Failed, step, errorNumber};
}

}  // namespace

CopyResult SourceFiles::open(const std::string& path, FileDescriptor& source, struct stat& status)
{
    // A FIFO, a device or a tty can act on being opened: a writer waiting on
    // a FIFO goes on, a watchdog arms. Its type is looked at first; the type
    // of an inode never changes, so what the kernel holds of it will do.
    struct statx type {};
    if (::statx(AT_FDCWD, path.c_str(), AT_STATX_DONT_SYNC, STATX_TYPE, &type) != 0)
        return lookupFailed("look at the source (statx)", errno);
    if (!S_ISREG(type.stx_mode))
        return {CopyStatus::Failed, "source is not a regular file"};
    source = FileDescriptor(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!source.isOpen())
        return lookupFailed("open the source", errno);
    // The name may have changed in between.
    if (::fstat(source.get(), &status) != 0)
        return failed("look at the source (fstat)", errno);
    if (!S_ISREG(status.st_mode))
        return {CopyStatus::Failed, "source is not a regular file"};
    if (!checkedOne_ || status.st_dev != checkedDevice_) {
        struct statfs fileSystem {};
        if (::fstatfs(source.get(), &fileSystem) != 0)
            return failed("look at the source's file system (fstatfs)", errno);
        checkedOne_ = true;
        checkedDevice_ = status.st_dev;
        checkedIsPseudo_ = isPseudoFileSystem(fileSystem);
    }
    if (checkedIsPseudo_)
        return {CopyStatus::Failed, "source is on a pseudo file system"};
    return {CopyStatus::Copied};
}

}  // namespace wrenfold
