// The output directory of a run, held open from its start to its end, and the
// copies made into it. A name there only ever holds what it held before or a
// whole copy: each copy is written unnamed and named once it is complete.
#pragma once

#include "core/file_descriptor.h"

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>

namespace wrenfold {

enum class CopyStatus {
    Copied,
    SameFile,       // the destination is the source itself: left as it was
    SourceMissing,  // nothing exists at the source path
    Failed,
};

struct CopyResult {
    CopyStatus status;
    const char* step = nullptr;  // what did not work, unless Copied or SameFile
    int errorNumber = 0;         // why, as an errno value; 0 when step says it all

    // The step and the system's words for the reason, e.g.
    // "open source: No such file or directory".
    std::string cause() const;
};

class OutputDirectory {
public:
    // Opens the directory at hostPath. When it cannot be opened, every copy
    // into it fails with the reason.
    explicit OutputDirectory(const std::string& hostPath);
    OutputDirectory(const OutputDirectory&) = delete;
    OutputDirectory& operator=(const OutputDirectory&) = delete;
    ~OutputDirectory();

    // Copies the content, permission bits (without set-id bits) and times of
    // the regular file at sourcePath to fileName in this directory, replacing
    // what is there in one step. Sources that are not regular files fail
    // without being read; a directory at the destination is never written
    // into; a symbolic link there is replaced, not followed. A failed copy
    // leaves the directory as it was.
    CopyResult copyInto(const std::string& sourcePath, const std::string& fileName);

private:
    class NewFile;

    FileDescriptor directory_;
    int openError_ = 0;
    mode_t umask_ = 0;
    // Files without a name need O_TMPFILE and /proc to be named later; a
    // file system or a system without them gets named temporary files.
    bool unnamedFiles_ = true;
    std::uint64_t nameSeed_ = 0;
    // Allocated once, so that no copy can fail for want of memory the run had.
    std::unique_ptr<char[]> buffer_;
};

}  // namespace wrenfold
