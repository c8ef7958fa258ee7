/*
 * Builds the source and target paths of a log entry as plain text, without looking at the file
 * system.
 */
#include "log/entry_rules.h"

#include <algorithm>

namespace wrenfold {

std::string_view logDriveRoot(std::string_view logPath)
{
    // "C:\LOGS\M.LOG" gives "C:\"; a text shorter than three bytes is returned whole.
    return logPath.substr(0, 3);
}

std::string_view entryPath(std::string_view fileEntryLine)
{
    // Only the prefix's length is cut, its text is not compared; min keeps a shorter line from
    // being cut past its end.
    fileEntryLine.remove_prefix(std::min(fileEntryLine.size(), fileEntryPrefix.size()));
    return fileEntryLine;
}

std::string entrySourcePath(std::string_view logPath, std::string_view fileEntryLine)
{
    std::string sourcePath(logDriveRoot(logPath));
    sourcePath += entryPath(fileEntryLine);
    return sourcePath;
}

std::string_view entryFileName(std::string_view sourcePath)
{
    std::string_view fileName = sourcePath;
    if (auto backslash = fileName.rfind('\\'); backslash != std::string_view::npos)
        fileName.remove_prefix(backslash + 1);
    // After both cuts the last separator of either kind has decided: "a/b\c/d" becomes "c/d", then
    // "d".
    if (auto slash = fileName.rfind('/'); slash != std::string_view::npos)
        fileName.remove_prefix(slash + 1);
    return fileName;
}

std::string entryTargetPath(std::string_view outputDir, std::string_view fileName)
{
    std::string targetPath(outputDir);
    targetPath += '\\';
    targetPath += fileName;
    return targetPath;
}

}  // namespace wrenfold
