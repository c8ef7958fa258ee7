#include "host/pseudo_file_systems.h"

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
    for (std::size_t at = 0; at < count_; ++at) {
        if (checked_[at].device == device) {
            isPseudo = checked_[at].isPseudo;
            return {};
        }
    }
    struct statfs fileSystem {};
    if (::fstatfs(file, &fileSystem) != 0)
        return Status::failed("look at the file's file system (fstatfs)", errno);
    isPseudo = isPseudoFileSystem(fileSystem);
    checked_[next_] = {device, isPseudo};
    next_ = (next_ + 1) % checked_.size();
    count_ = count_ < checked_.size() ? count_ + 1 : count_;
    return {};
}

}  // namespace wrenfold
