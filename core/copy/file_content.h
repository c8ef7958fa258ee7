// Copies the bytes of one open regular file into another, in the kernel where
// the file systems allow it, keeping the holes of a sparse file as holes.
#pragma once

#include "core/status.h"

#include <sys/stat.h>

#include <span>

namespace wrenfold {

// Copies the content of from, whose fstat is source, into the empty file to,
// both at their start: at most source.st_size bytes, fewer where it shrank.
// buffer carries the bytes where the kernel cannot copy them itself; an empty
// buffer fails such copies.
Status copyFileContent(int from, int to, const struct stat& source, std::span<char> buffer);

}  // namespace wrenfold
