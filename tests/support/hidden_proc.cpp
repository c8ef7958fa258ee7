#include "hidden_proc.h"

#include "own_mount_namespace.h"

#include <sys/mount.h>

namespace wrenfold::testing {

bool hideProc()
{
    // Private first, so that the unmount does not reach the parent's mounts.
    return enterOwnMountNamespace() && ::umount2("/proc", MNT_DETACH) == 0;
}

}  // namespace wrenfold::testing
