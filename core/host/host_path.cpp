#include "host/host_path.h"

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
    if (pathText.find('\0') != std::string_view::npos)
        return std::nullopt;
    if (hasDrive(pathText))
        pathText.remove_prefix(2);
    std::string path(pathText);
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

std::string pathBelowRoot(std::string_view hostPath)
{
    std::string path;
    path.reserve(hostPath.size());
    while (!hostPath.empty()) {
        const std::size_t end = std::min(hostPath.find('/'), hostPath.size());
        const std::string_view name = hostPath.substr(0, end);
        hostPath.remove_prefix(std::min(end + 1, hostPath.size()));
        if (name.empty() || name == ".")
            continue;
        if (name == "..") {
            const auto slash = path.rfind('/');
            path.resize(slash == std::string::npos ? 0 : slash);
            continue;
        }
        if (!path.empty())
            path += '/';
        path += name;
    }
    return path;
}

std::optional<std::string> sourceBelowRoot(std::string_view sourcePath)
{
    const auto host = hostPath(sourcePath);
    if (!host)
        return std::nullopt;
    return pathBelowRoot(*host);
}

std::optional<HostEntry> hostEntry(std::string_view sourcePath, std::string_view outputDir,
                                   std::string_view destinationPath)
{
    auto below = sourceBelowRoot(sourcePath);
    if (!below)
        return std::nullopt;
    // The destination is the output directory, one backslash, the name.
    return HostEntry{std::move(*below), std::string(destinationPath.substr(outputDir.size() + 1))};
}

}  // namespace wrenfold
