#include "find/source_file.h"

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

}  // namespace

Status PseudoFileSystems::check(int file, dev_t device, bool& isPseudo)
{
    // A device names one file system for as long as it is mounted.
    if (!checkedOne_ || device != checkedDevice_) {
        struct statfs fileSystem {};
        if (::fstatfs(file, &fileSystem) != 0)
            return Status::failed("look at the source's file system (fstatfs)", errno);
        checkedOne_ = true;
        checkedDevice_ = device;
        checkedIsPseudo_ = isPseudoFileSystem(fileSystem);
    }
    isPseudo = checkedIsPseudo_;
    return {};
}

Status SourceFiles::checkFileSystem(int file, const struct stat& status)
{
    bool isPseudo = false;
    if (const Status checked = pseudoFileSystems_.check(file, status.st_dev, isPseudo); !checked.ok())
        return checked;
    if (isPseudo)
        return Status::failed("open the source", 0, {}, "it is on a pseudo file system");
    return {};
}

}  // namespace wrenfold
