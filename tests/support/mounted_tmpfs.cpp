/*
 * Mounts a tmpfs on construction and detaches it on destruction; both constructors go through
 * mount(), which either sets mounted_ or leaves the cause in skipReason_.
 */
#include "mounted_tmpfs.h"

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace wrenfold::testing {

// host_ is declared before mountPoint_, so the folder exists when the path is built from it, and
// the destructor detaches the mount before host_ removes that folder.
MountedTmpfs::MountedTmpfs(const std::string& mountName) : host_(std::in_place), mountPoint_(*host_ / mountName)
{
    if (::mkdir(mountPoint_.c_str(), 0755) != 0) {
        skipReason_ = std::string("cannot make the mount point: ") + std::strerror(errno);
        return;
    }
    mount("64m");
}

MountedTmpfs::MountedTmpfs(const std::string& mountPoint, const std::string& size) : mountPoint_(mountPoint)
{
    mount(size);
}

MountedTmpfs::~MountedTmpfs()
{
    unmount();
}

bool MountedTmpfs::unmount()
{
    // Lets the destructor run after a test's own unmount() without detaching anything else at that
    // path.
    if (!mounted_)
        return false;
    // Lazily, so that a descriptor a failed test left open cannot keep it.
    mounted_ = false;
    return ::umount2(mountPoint_.c_str(), MNT_DETACH) == 0;
}

void MountedTmpfs::mount(const std::string& size)
{
    if (::geteuid() != 0) {
        skipReason_ = "mounting needs root";
        return;
    }
    const std::string options = "size=" + size + ",mode=0755";
    if (::mount("tmpfs", mountPoint_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
        skipReason_ = std::string("cannot mount a tmpfs: ") + std::strerror(errno);
        return;
    }
    mounted_ = true;
}

}  // namespace wrenfold::testing
