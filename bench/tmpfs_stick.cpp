/*
 * Mounts a tmpfs of at most 1 GiB for the object's lifetime, recording a refused mount as a reason
 * rather than throwing.
 */
#include "tmpfs_stick.h"

#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace wrenfold::bench {

TmpfsStick::TmpfsStick(const std::filesystem::path& mountPoint) : mountPoint_(mountPoint)
{
    if (::geteuid() != 0) {
        skipReason_ = "mounting needs root";
        return;
    }
    std::filesystem::create_directories(mountPoint_);
    if (::mount("wrenfold-stick", mountPoint_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=1g") != 0) {
        skipReason_ = std::string("cannot mount a tmpfs: ") + std::strerror(errno);
        return;
    }
    mounted_ = true;
}

TmpfsStick::~TmpfsStick()
{
    // Detaching succeeds even while files there are open, where a plain unmount reports busy.
    if (mounted_)
        ::umount2(mountPoint_.c_str(), MNT_DETACH);
}

}  // namespace wrenfold::bench
