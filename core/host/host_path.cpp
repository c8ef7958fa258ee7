/*
 * Turns drive-style path text into host paths by editing text alone, without looking at the file
 * system. The assign functions do the work in strings the caller can reuse, and the others wrap
 * them with a fresh string.
 */
#include "host/host_path.h"

#include "host/path_names.h"

#include <algorithm>

namespace wrenfold {

bool hasDrive(std::string_view pathText)
{
    if (pathText.size() < 2 || pathText[1] != ':')
        return false;
    const char letter = pathText[0];
    return (letter >= 'A' && letter <= 'Z') || (letter >= 'a' && letter <= 'z');
}

std::optional<std::string> hostPath(std::string_view pathText)
{
    std::string path;
    if (!assignHostPath(pathText, path))
        return std::nullopt;
    return path;
}

bool assignHostPath(std::string_view pathText, std::string& path)
{
    if (pathText.find('\0') != std::string_view::npos)
        return false;
    // Just the two drive characters go, so "C:X" becomes the relative "X", while "C:\X" becomes
    // "/X".
    if (hasDrive(pathText))
        pathText.remove_prefix(2);
    path.assign(pathText);
    std::replace(path.begin(), path.end(), '\\', '/');
    return true;
}

std::string pathBelowRoot(std::string_view hostPath)
{
    std::string below;
    assignPathBelowRoot(hostPath, below);
    return below;
}

void assignPathBelowRoot(std::string_view hostPath, std::string& below)
{
    // The result is cleared before the input is read, so hostPath must not view below's own text.
    // "/A/./B/../C" grows to "A", then "A/B", shrinks to "A" and ends as "A/C".
    below.clear();
    for (std::string_view name = takeName(hostPath); !name.empty(); name = takeName(hostPath)) {
        if (name == ".")
            continue;
        if (name == "..") {
            below.resize(splitLastName(below).folders.size());
            continue;
        }
        if (!below.empty())
            below += '/';
        below += name;
    }
}

std::optional<std::string> sourceBelowRoot(std::string_view sourcePath)
{
    const auto host = hostPath(sourcePath);
    if (!host)
        return std::nullopt;
    return pathBelowRoot(*host);
}

bool assignHostEntry(std::string_view sourcePath, std::string_view outputDir, std::string_view destinationPath,
                     HostEntry& entry)
{
    if (!assignHostPath(sourcePath, entry.hostPath))
        return false;
    assignPathBelowRoot(entry.hostPath, entry.sourceBelowRoot);
    // The destination is the output directory, one backslash, the name.
    entry.copyName.assign(destinationPath.substr(outputDir.size() + 1));
    return true;
}

}  // namespace wrenfold
