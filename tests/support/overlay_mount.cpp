#include "overlay_mount.h"

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace wrenfold::testing {

OverlayMount::OverlayMount(const std::vector<std::string>& layers, const std::string& mountPoint)
    : mountPoint_(mountPoint)
{
    if (::geteuid() != 0) {
        skipReason_ = "mounting needs root";
        return;
    }
    if (::mkdir(mountPoint_.c_str(), 0755) != 0 && errno != EEXIST) {
        skipReason_ = std::string("cannot make the mount point: ") + std::strerror(errno);
        return;
    }
    // Without an upper layer an overlay is read-only, and needs two lower ones.
    std::string options = "lowerdir=";
    for (const std::string& layer : layers)
        options += (options.back() == '=' ? "" : ":") + layer;
    if (::mount("overlay", mountPoint_.c_str(), "overlay", MS_RDONLY, options.c_str()) != 0) {
        skipReason_ = std::string("cannot mount an overlay: ") + std::strerror(errno);
        return;
    }
    mounted_ = true;
}

OverlayMount::~OverlayMount()
{
    // Lazily, so that a descriptor a failed test left open cannot keep it.
    if (mounted_)
        ::umount2(mountPoint_.c_str(), MNT_DETACH);
}

}  // namespace wrenfold::testing
