// Which folder a path led to: its device and inode, which stay its own
// however it is renamed or moved while it exists.
#pragma once

#include <sys/types.h>

namespace wrenfold {

struct FolderIdentity {
    dev_t device;
    ino_t inode;
};

}  // namespace wrenfold
