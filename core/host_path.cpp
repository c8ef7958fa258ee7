#include "core/host_path.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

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

namespace {

std::string parentOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

}  // namespace

std::string mountRootOf(int fd, const std::string& filePath)
{
    struct stat file {};
    const std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(filePath.c_str(), nullptr), &std::free);
    if (::fstat(fd, &file) != 0 || !resolved)
        return "/";
    // Climb while the parent is still on the log's device; the last directory
    // reached is where that file system is mounted.
    std::string root = parentOf(resolved.get());
    while (root != "/") {
        struct stat parent {};
        if (::stat(parentOf(root).c_str(), &parent) != 0 || parent.st_dev != file.st_dev)
            break;
        root = parentOf(root);
    }
    return root == "/" ? root : root + "/";
}

}  // namespace wrenfold
