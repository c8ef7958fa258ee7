// The root of the drive a match log lies on, held as a descriptor: every
// entry of the log is found below it, and nothing on the drive reaches out.
#pragma once

#include "core/file_descriptor.h"
#include "core/status.h"

#include <string>

namespace wrenfold {

// For a log with a drive letter, the file system's root "/". For a log given
// by a host path, the mount point of the folder hostLogPath names the log
// in: found from that folder by climbing ".." while the mount stays the same,
// never from the path's text.
// The root folder goes into root, O_PATH.
Status findDriveRoot(bool logHasDrive, const std::string& hostLogPath, FileDescriptor& root);

// Opens the directory at hostPath for reading, or O_PATH where it may not be
// read. Where the path reaches the drive's file system, what is left of it is
// resolved inside root, so that a link on the drive cannot send the run's
// copies out of it.
Status openOutputFolder(int root, const std::string& hostPath, FileDescriptor& folder, bool& readable);

}  // namespace wrenfold
