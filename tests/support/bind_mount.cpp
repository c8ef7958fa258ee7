/*
 * Bind-mounts a folder at a second path in the constructor and detaches it in the destructor; a
 * step that fails ends the attempt, with its reason in skipReason_ for the test.
 */
#include "bind_mount.h"

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace wrenfold::testing {

BindMount::BindMount(const std::string& folder, const std::string& mountPoint) : mountPoint_(mountPoint)
{
    if (::geteuid() != 0) {
        skipReason_ = "mounting needs root";
        return;
    }
    // A folder that is already there will do.
    if (::mkdir(mountPoint_.c_str(), 0755) != 0 && errno != EEXIST) {
        skipReason_ = std::string("cannot make the mount point: ") + std::strerror(errno);
        return;
    }
    if (::mount(folder.c_str(), mountPoint_.c_str(), nullptr, MS_BIND, nullptr) != 0) {
        skipReason_ = std::string("cannot make a bind mount: ") + std::strerror(errno);
        return;
    }
    // Set last, so that the destructor unmounts only what was mounted here.
    mounted_ = true;
}

BindMount::~BindMount()
{
    // Lazily, so that a descriptor a failed test left open cannot keep it.
    if (mounted_)
        ::umount2(mountPoint_.c_str(), MNT_DETACH);
}

}  // namespace wrenfold::testing
