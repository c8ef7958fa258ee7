// Opens what a path names below a folder taken as a drive's root, never
// leaving it, as a path on a Windows drive never leaves that drive: ".." at
// the root stays there, an absolute link is read from the root, a link that
// climbs out stays in, and the kernel's magic links (/proc/self/...) fail.
#pragma once

#include "core/file_descriptor.h"
#include "core/status.h"

#include <string_view>

namespace wrenfold {

// What a walk does at each folder it looks a name up in.
class FolderWalk {
public:
    virtual ~FolderWalk() = default;
    // A folder of the walk: open for reading from its start, or O_PATH only.
    struct Folder {
        int fd;
        bool readable;
    };
    // Called with each folder before a name is looked up in it.
    virtual void lookingIn(Folder /*folder*/) {}
    // Puts in found the name to take in folder for name, which is not there
    // as written, or leaves it empty for none. A failure ends the walk.
    virtual Status nameInsteadOf(Folder /*folder*/, std::string_view /*name*/, std::string_view& /*found*/)
    {
        return {};
    }
};

// Opens path, its names separated by "/", from the folder start, which lies
// below root (or is root), resolving "." and ".." and every symbolic link on
// the way inside root; the last name's link too when followLast. The last
// name is opened with flags (O_PATH or for reading; O_CLOEXEC and O_NOFOLLOW
// are added), every folder on the way for reading where it may be read, so
// that its names can be listed without opening it again. Names come from walk when
// not there as written. NotFound when the path names nothing.
Status walkInsideRoot(int root, int start, std::string_view path, int flags, bool followLast, FolderWalk& walk,
                      FileDescriptor& opened);

// The same from root itself, through the kernel's openat2 with
// RESOLVE_IN_ROOT where it has it, else by walkInsideRoot.
Status openInsideRoot(int root, std::string_view path, int flags, bool followLast, FileDescriptor& opened);

}  // namespace wrenfold
