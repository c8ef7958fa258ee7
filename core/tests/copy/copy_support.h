// Copies as a run makes them, from host paths, for the tests of copying.
#pragma once

#include "copy/output_directory.h"
#include "core/status.h"
#include "host/drive_root.h"

#include <string>

namespace wrenfold::testing {

// The file system's root, "/", as the drive of a log with a drive letter.
DriveRoot& fileSystemDrive();

// The output directory at the host path, opened as a run opens it.
OutputDirectory outputAt(const std::string& hostPath);

// Finds the file at the host path as a run finds an entry's source, and
// copies it into output under name.
Status copyInto(OutputDirectory& output, const std::string& sourcePath, const std::string& name);

}  // namespace wrenfold::testing
