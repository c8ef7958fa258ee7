// What a file system's refusal to set a file's permission bits or times
// says: FAT, exFAT, NTFS and many FUSE drivers keep none, and refuse so.
#pragma once

#include <cerrno>

namespace wrenfold {

// True when the errno of a failed fchmod or futimens only says that the
// file system keeps no permission bits or times: a copy there is whole
// without them.
inline bool keepsNoModesOrTimes(int errorNumber)
{
    return errorNumber == EPERM || errorNumber == ENOSYS || errorNumber == EOPNOTSUPP;
}

}  // namespace wrenfold
