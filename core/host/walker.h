// The one walk of a path name by name, by held descriptors, for every look
// the run makes itself: inside the drive (".." at the root stays there, an
// absolute link is read from the root, a link that climbs out stays in, the
// kernel's magic links fail), or along the user's own path, as the kernel
// resolves it until a link that lies on the drive, and inside the drive from
// there. The walk the drive's root handle makes where the kernel cannot, and
// whenever names are looked up a way of their own.
#pragma once

#include "core/status.h"
#include "host/folder_walk.h"
#include "host/handle.h"

#include <string>
#include <string_view>

namespace wrenfold {

class DriveRoot;

// Walks path, its names separated by "/", from start, as flags (WalkFlags)
// say, looking names up as names says, and puts what the last name names in
// found: an O_PATH handle, or a folder open for reading where foldersReadable
// asks for that and it may be read. ".." goes back to a folder the walk came
// through, never opening "..", which a rename could have moved out of the
// drive; only above where it started does it open "..", where the kernel
// would. NotFound when the path names nothing.
Status walkPath(const DriveRoot& drive, WalkStart start, std::string_view path, unsigned flags, FolderWalk& names,
                Handle& found);

// Reads into target the target of the symbolic link open as O_PATH on link.
Status readLinkTarget(int link, std::string& target);

}  // namespace wrenfold
