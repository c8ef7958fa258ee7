// Walks a path below a folder taken as a drive's root, never leaving it, as a
// path on a Windows drive never leaves that drive: ".." at the root stays
// there, an absolute link is read from the root, a link that climbs out
// stays in, and the kernel's magic links (/proc/self/...) fail. The walk the
// drive's root handle makes where the kernel cannot, and whenever names are
// looked up a way of their own.
#pragma once

#include "core/file_descriptor.h"
#include "core/status.h"
#include "host/folder_walk.h"

#include <string>
#include <string_view>

namespace wrenfold {

// Opens path, its names separated by "/", from start, resolving "." and ".."
// and every symbolic link on the way inside root; the last name's link too
// when followLast. ".." goes back to a folder the walk came through, never
// opening "..", which a rename could have moved out of the root. The last
// name is opened with flags (O_PATH or for reading; O_CLOEXEC and O_NOFOLLOW
// are added), every folder on the way for reading where it may be read, so
// that its names can be listed without opening it again. Names come from
// walk where it gives them. NotFound when the path names nothing.
Status walkInsideRoot(int root, WalkStart start, std::string_view path, int flags, bool followLast, FolderWalk& walk,
                      FileDescriptor& opened);

// Reads the target of the symbolic link open as O_PATH on link into target:
// 0, or the errno of why it cannot be read.
int readLinkTarget(int link, std::string& target);

}  // namespace wrenfold
