// What tells one file from another on this host, looked at in one place: its
// device and inode, whatever names lead to it.
#pragma once

#include <sys/stat.h>

namespace wrenfold {

// True when both looks (fstat or fstatat) are at the same file.
inline bool sameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace wrenfold
