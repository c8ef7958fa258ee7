// Opens the source of a copy: only a regular file on a file system whose
// sizes are its contents, and nothing else is ever opened.
#pragma once

#include "copy_result.h"
#include "core/file_descriptor.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <string>

namespace wrenfold {

class SourceFiles {
public:
    // Opens the regular file at path for reading, following symbolic links,
    // into source, with its fstat in status. FIFOs, sockets, devices and
    // folders are refused before they could be opened, as are files of
    // pseudo file systems such as /proc and /sys. Copied when opened.
    CopyResult open(const std::string& path, FileDescriptor& source, struct stat& status);

private:
    // The file system of the last source, by device, which names one file
    // system for as long as it is mounted: most logs keep to one.
    bool checkedOne_ = false;
    dev_t checkedDevice_ = 0;
    bool checkedIsPseudo_ = false;
};

}  // namespace wrenfold
