// Recognises a destination that already holds a whole copy of its source, so
// that a run over earlier copies leaves them alone instead of writing them
// again. What it leaves is what a replacement would: the same bytes, mode,
// times and owner under that name, no extended attributes but security
// labels, and other hard links holding what they held.
#pragma once

#include "core/file_descriptor.h"
#include "host/drive_root.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <optional>
#include <span>
#include <string>

namespace wrenfold {

// Who a new copy in the output directory belongs to.
struct CopyOwner {
    uid_t user;
    gid_t group;
};

// What was at a copy's name before the copy was made.
struct EarlierCopy {
    // It held the source's bytes already and was left in place, open for
    // reading here.
    FileDescriptor kept;
    // The status of what was found there, not followed, when anything was.
    std::optional<struct stat> found;
};

// Keeps fileName in directory when it is a regular file, not a link, owned
// by owner, with no extended attributes but security labels, and with the
// size and, read to its end, the bytes of the open regular file source,
// whose fstat is sourceStat; where its permission bits or times differ from
// mode and the source's times they are set on it, unless it has other hard
// links. Not kept when anything differs or cannot be set: the destination
// must then be replaced. It is read by its descriptor, reopened through
// drive. The two halves of buffer hold the bytes compared; the comparison
// stops at the first block that differs.
EarlierCopy keepIdenticalCopy(int directory, const std::string& fileName, int source, const struct stat& sourceStat,
                              mode_t mode, const CopyOwner& owner, const DriveRoot& drive, std::span<char> buffer);

}  // namespace wrenfold
