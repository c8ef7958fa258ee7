// The match log's line rules: how a line is classified and how a file entry
// turns into a source path, a file name and a destination path. Pure text.
#pragma once

#include <string>
#include <string_view>

namespace wrenfold {

enum class LineKind { Banner, FileEntry, Other };

// Banner when the line begins with one of the outside tool's banner words,
// FileEntry when it begins with ".\", Other otherwise. Case-sensitive.
LineKind classifyLine(std::string_view line);

// The text that stands for the root of the log's drive: the first three
// characters of the log path (all of it when shorter).
std::string_view logDriveRoot(std::string_view logPath);

// The entry path of a FileEntry line: everything after its leading ".\".
std::string_view entryPath(std::string_view fileEntryLine);

// The log's drive root followed directly by the entry path.
std::string entrySourcePath(std::string_view logPath, std::string_view fileEntryLine);

// The last component of the source path: after the last backslash, then
// after the last forward slash. Never holds either separator.
std::string_view entryFileName(std::string_view sourcePath);

// The output directory, one backslash, then the file name.
std::string entryTargetPath(std::string_view outputDir, std::string_view fileName);

}  // namespace wrenfold
