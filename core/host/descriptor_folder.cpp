#include "host/descriptor_folder.h"

#include <fcntl.h>

#include <cstdio>

namespace wrenfold {

// "self" is this process from now on: a folder held by one process stays
// its own, also in a child forked later, which must make its own.
DescriptorFolder::DescriptorFolder() : folder_(::open("/proc/self/fd", O_PATH | O_DIRECTORY | O_CLOEXEC))
{
}

int DescriptorFolder::reopen(int fd, int flags) const
{
    char name[12];
    std::snprintf(name, sizeof name, "%d", fd);
    return ::openat(folder_.get(), name, flags | O_CLOEXEC);
}

}  // namespace wrenfold
