#include "mounted_tmpfs.h"

#include <sys/mount.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace wrenfold::testing {

MountedTmpfs::MountedTmpfs(const std::string& mountName) : mountPoint_(host_ / mountName)
{
    if (::mkdir(mountPoint_.c_str(), 0755) != 0) {
        skipReason_ = std::string("cannot make the mount point: ") + std::strerror(errno);
        return;
    }
    if (::mount("tmpfs", mountPoint_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64m,mode=0755") != 0) {
        skipReason_ = std::string("cannot mount a tmpfs: ") + std::strerror(errno);
        return;
    }
    mounted_ = true;
}

MountedTmpfs::~MountedTmpfs()
{
    // Lazily, so that a descriptor a failed test left open cannot keep it.
    if (mounted_)
        ::umount2(mountPoint_.c_str(), MNT_DETACH);
}

}  // namespace wrenfold::testing
