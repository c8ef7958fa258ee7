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
// The same into path, in the room it has; false for no host path.
bool assignHostPath(std::string_view pathText, std::string& path);

// The path below a drive's root that the host path names, as Windows reads
// it: "." goes, ".." takes the name before it away and stays at the root,
// and the names are joined by single slashes without one in front. "." and
// ".." resolved this way never meet a link, so ".\LINK\..\X" is X.
std::string pathBelowRoot(std::string_view hostPath);
// The same into below, in the room it has.
void assignPathBelowRoot(std::string_view hostPath, std::string& below);

// Where a file entry's source path, as the log's rules build it, lies below
// its drive's root: its host path, then pathBelowRoot. Nothing when the text
// cannot name a host path.
std::optional<std::string> sourceBelowRoot(std::string_view sourcePath);

// Where an entry's paths lie on this host: its source below the drive's root,
// and its copy's name in the output directory, which the run holds open.
struct HostEntry {
    std::string hostPath;  // of the source, on the way below the root
    std::string sourceBelowRoot;
    std::string copyName;
};

// Maps into entry, in the room its texts have, the source path and the
// destination path that the log's rules built for an entry from the output
// directory text outputDir. False when the source path cannot name a host
// path.
bool assignHostEntry(std::string_view sourcePath, std::string_view outputDir, std::string_view destinationPath,
                     HostEntry& entry);

}  // namespace wrenfold
