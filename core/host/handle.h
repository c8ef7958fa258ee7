// What a look on this host found, held without opening it: an O_PATH
// descriptor and its fstat, so that everything known of the thing found comes
// from that one descriptor, and the one way to open it for reading. A FIFO,
// socket or device that takes its name meanwhile is never opened.
#pragma once

#include "core/file_descriptor.h"
#include "core/status.h"

#include <sys/stat.h>

#include <string>

namespace wrenfold {

class DriveRoot;

class Handle {
public:
    // Holds nothing.
    Handle() = default;
    Handle(Handle&&) = default;
    Handle& operator=(Handle&&) = default;

    bool isOpen() const { return fd_.isOpen(); }
    // The O_PATH descriptor, or a folder's descriptor open for reading where
    // the look asked for that (readable).
    int fd() const { return fd_.get(); }
    const struct stat& status() const { return status_; }
    bool isReadableFolder() const { return readableFolder_; }
    // Gives up the descriptor: the caller owns what this returns.
    FileDescriptor release() { return std::move(fd_); }

    // Opens the regular file held here again with flags (O_CLOEXEC and
    // O_NOCTTY are added), through its own descriptor. Fails for anything but
    // a regular file, and for the files of pseudo file systems such as /proc
    // and /sys, whose sizes say nothing of their content. Where /proc is
    // missing it is opened by its name from its folder instead, and must
    // still be the same file.
    Status reopen(int flags, FileDescriptor& file) const;
    // The same, leaving the file's access time as it is where the process
    // may (O_NOATIME); accessTimeKept says whether it did.
    Status reopenKeepingAccessTime(int flags, FileDescriptor& file, bool& accessTimeKept) const;

private:
    friend class DriveRoot;
    friend class Walker;

    FileDescriptor fd_;
    struct stat status_ {};
    bool readableFolder_ = false;
    // The root handle it was found through, which opens it again.
    const DriveRoot* drive_ = nullptr;
    // Where /proc is missing: its folder and name, to open it by.
    FileDescriptor folder_;
    std::string name_;
    bool byNameFollows_ = false;  // the name is a link to it
};

}  // namespace wrenfold
