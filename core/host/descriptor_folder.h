// The process's folder of open descriptors, /proc/self/fd, held open, so
// that a file can be opened again by its descriptor, whatever its name is by
// now, with one name to look up instead of four.
#pragma once

#include "core/file_descriptor.h"

namespace wrenfold {

class DescriptorFolder {
public:
    // Holds nothing where /proc is not mounted.
    DescriptorFolder();

    bool isOpen() const { return folder_.isOpen(); }

    // The file open on fd (O_PATH will do) opened again with flags
    // (O_CLOEXEC is added); -1 with errno set when it cannot be.
    int reopen(int fd, int flags) const;
    // The same with O_NOATIME, so that reading leaves the file's access time
    // as it is, where the process may ask for that (it owns the file or has
    // the capability), else without; accessTimeKept says which.
    int reopenKeepingAccessTime(int fd, int flags, bool& accessTimeKept) const;

    // Gives the file open on fd, also one without a name, the name name in
    // directory; false with errno set when it cannot.
    bool link(int fd, int directory, const char* name) const;

private:
    FileDescriptor folder_;
};

}  // namespace wrenfold
