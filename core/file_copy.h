// Copies one regular file to a destination path on this host. What is there
// is replaced in one step, so a failed copy leaves the old file untouched,
// and a failed copy onto a free name leaves nothing behind.
#pragma once

#include <string>

namespace wrenfold {

enum class CopyStatus {
    Copied,
    SameFile,  // the destination is the source itself: left as it was
    Failed,
};

struct CopyResult {
    CopyStatus status;
    std::string cause;  // what failed, for a Failed copy
};

// Copies content, permission bits (without set-id bits) and times from the
// regular file at sourcePath to destinationPath. Sources that are not regular
// files fail without being read; a directory at the destination is never
// written into; a symbolic link there is replaced, not followed.
CopyResult copyFile(const std::string& sourcePath, const std::string& destinationPath);

}  // namespace wrenfold
