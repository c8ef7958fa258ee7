/*
 * Unshares first, so that turning every mount private changes only the new namespace's copies.
 */
#include "own_mount_namespace.h"

#include <sched.h>
#include <sys/mount.h>

namespace wrenfold::testing {

bool enterOwnMountNamespace()
{
    return ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

}  // namespace wrenfold::testing
