// The process's folder of open descriptors, /proc/self/fd, held open: the one
// place that opens a file again by its descriptor, names an unnamed file, or
// names a descriptor as a path, whatever the file's name is by now.
#pragma once

#include "core/file_descriptor.h"

#include <cstddef>
#include <optional>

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

    // A path that names the file open on fd, for the calls that take nothing
    // but a path (inotify).
    struct Path {
        char text[sizeof "/proc/self/fd/" + 11];
    };
    static Path pathOf(int fd);

    // How many descriptors the process has open now; nothing where it
    // cannot tell.
    std::optional<std::size_t> openCount() const;

private:
    FileDescriptor folder_;
};

}  // namespace wrenfold
