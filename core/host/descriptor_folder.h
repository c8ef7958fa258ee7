// The process's folder of open descriptors, /proc/self/fd, held open: the one
// place that opens a file again by its descriptor, names an unnamed file, or
// names a descriptor as a path, whatever the file's name is by now.
#pragma once

#include "core/file_descriptor.h"
#include "core/status.h"

#include <cstddef>
#include <optional>
#include <string>

namespace wrenfold {

class DescriptorFolder {
public:
    // Holds nothing where /proc is not mounted.
    DescriptorFolder();

    bool isOpen() const { return folder_.isOpen(); }

    // Opens the file open on fd (O_PATH will do) again into file, with flags
    // (O_CLOEXEC is added).
    Status reopen(int fd, int flags, FileDescriptor& file) const;

    // Gives the file open on fd, also one without a name, the name name in
    // directory.
    Status link(int fd, int directory, const char* name) const;

    // A path that names the file open on fd, for the calls that take nothing
    // but a path (inotify).
    struct Path {
        char text[sizeof "/proc/self/fd/" + 11];
    };
    static Path pathOf(int fd);
    // Where the file open on fd lies, as the kernel names it in this
    // process's view of the mounts, in the mount table's terms; empty where
    // it cannot say, or the file has gone from where it was.
    static std::string placeOf(int fd);

    // How many descriptors the process has open now; nothing where it
    // cannot tell.
    std::optional<std::size_t> openCount() const;
    // How many more descriptors the process's limit allows, beyond reserve
    // for others, where the caller's own held of the open ones are its to
    // reuse; 0 where that cannot be told.
    std::size_t spareBeyond(std::size_t reserve, std::size_t held = 0) const;

private:
    FileDescriptor folder_;
};

}  // namespace wrenfold
