// How one copy into the output directory ended, and why when it failed.
#pragma once

#include <string>

namespace wrenfold {

enum class CopyStatus {
    Copied,
    SameFile,       // the destination is the source itself: left as it was
    SourceMissing,  // the source path names nothing here
    Failed,
};

struct CopyResult {
    CopyStatus status;
    const char* step = nullptr;  // the call that did not work, unless Copied or SameFile
    int errorNumber = 0;         // why, as an errno value; 0 when step says it all

    // The step and the system's words for the reason, e.g.
    // "open the source: No such file or directory".
    std::string cause() const;
};

// A copy that failed at step for the reason errorNumber.
CopyResult failed(const char* step, int errorNumber);

// True for the errors by which a path names nothing here, so that another
// spelling of it may: ENOENT, ENOTDIR, EILSEQ (a name the file system cannot
// hold, as NTFS and exFAT drivers answer for bytes that are not UTF-8) and
// ENAMETOOLONG.
bool namesNothing(int errorNumber);

}  // namespace wrenfold
