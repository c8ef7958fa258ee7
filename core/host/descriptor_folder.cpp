#include "host/descriptor_folder.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace wrenfold {
namespace {

// The name of fd in the folder.
struct DescriptorName {
    explicit DescriptorName(int fd) { std::snprintf(text, sizeof text, "%d", fd); }
    char text[12];
};

}  // namespace

// "self" is this process from now on: a folder held by one process stays
// its own, also in a child forked later, which must make its own.
DescriptorFolder::DescriptorFolder() : folder_(::open("/proc/self/fd", O_PATH | O_DIRECTORY | O_CLOEXEC))
{
}

int DescriptorFolder::reopen(int fd, int flags) const
{
    return ::openat(folder_.get(), DescriptorName(fd).text, flags | O_CLOEXEC);
}

int DescriptorFolder::reopenKeepingAccessTime(int fd, int flags, bool& accessTimeKept) const
{
    const int reopened = reopen(fd, flags | O_NOATIME);
    accessTimeKept = reopened >= 0;
    if (reopened < 0 && errno == EPERM)
        return reopen(fd, flags);
    return reopened;
}

bool DescriptorFolder::link(int fd, int directory, const char* name) const
{
    return ::linkat(folder_.get(), DescriptorName(fd).text, directory, name, AT_SYMLINK_FOLLOW) == 0;
}

}  // namespace wrenfold
