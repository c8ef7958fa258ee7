#include "hidden_proc.h"

#include <sched.h>
#include <sys/mount.h>

namespace wrenfold::testing {

bool hideProc()
{
    // Private first, so that the unmount does not reach the parent's mounts.
    return ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           ::umount2("/proc", MNT_DETACH) == 0;
}

}  // namespace wrenfold::testing
