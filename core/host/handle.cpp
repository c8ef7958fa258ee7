/*
 * Passes each request to open a held file again to the drive root the handle was found through,
 * and fails with EBADF where there is none, as in a default-made handle.
 */
#include "host/handle.h"

#include "host/drive_root.h"

#include <cerrno>

namespace wrenfold {

Status Handle::reopen(int flags, FileDescriptor& file) const
{
    bool accessTimeKept = false;
    if (!drive_)
        return Status::failed("open the file by its descriptor", EBADF);
    return drive_->reopen(*this, flags, false, file, accessTimeKept);
}

Status Handle::reopenKeepingAccessTime(int flags, FileDescriptor& file, bool& accessTimeKept) const
{
    accessTimeKept = false;
    if (!drive_)
        return Status::failed("open the file by its descriptor", EBADF);
    return drive_->reopen(*this, flags, true, file, accessTimeKept);
}

}  // namespace wrenfold
