// Maps the drive-style path text of the log and the fields onto this host's
// file system. Applied only when a file is opened; the text rules stay exact.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace wrenfold {

// True when the text starts with an ASCII letter and a colon ("C:").
bool hasDrive(std::string_view pathText);

// The host path for the text: every backslash becomes "/" and a leading drive
// is dropped, so "C:\MATCH.LOG" is /MATCH.LOG. Nothing when the text cannot
// name a host path (it holds a NUL byte).
std::optional<std::string> hostPath(std::string_view pathText);

// The mount point of the file system holding the open file fd, whose host
// path is filePath, with a trailing "/". Entries of a log that has no drive
// are relative to it, as entries of a drive log are to the drive's root.
std::string mountRootOf(int fd, const std::string& filePath);

}  // namespace wrenfold
