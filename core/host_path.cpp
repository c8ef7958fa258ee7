#include "host_path.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <cstdint>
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

// What tells one mount from another: its mount id where the kernel gives it,
// else its device, which a bind mount shares with the file system it shows.
struct MountIdentity {
    std::uint64_t id;
    bool operator==(const MountIdentity&) const = default;
};

std::optional<MountIdentity> mountOf(int directoryFd, const char* path, int flags)
{
    struct statx file {};
    if (::statx(directoryFd, path, flags, STATX_MNT_ID, &file) != 0)
        return std::nullopt;
    if (file.stx_mask & STATX_MNT_ID)
        return MountIdentity{file.stx_mnt_id};
    return MountIdentity{::makedev(file.stx_dev_major, file.stx_dev_minor)};
}

}  // namespace

std::string mountRootOf(int fd, const std::string& filePath)
{
    const std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(filePath.c_str(), nullptr), &std::free);
    const auto fileMount = mountOf(fd, "", AT_EMPTY_PATH);
    if (!fileMount || !resolved)
        return "/";
    // Climb while the parent is still on the log's mount; the last directory
    // reached is where it is mounted.
    std::string root = parentOf(resolved.get());
    while (root != "/") {
        if (mountOf(AT_FDCWD, parentOf(root).c_str(), 0) != fileMount)
            break;
        root = parentOf(root);
    }
    return root == "/" ? root : root + "/";
}

}  // namespace wrenfold
