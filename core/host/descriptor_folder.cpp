#include "host/descriptor_folder.h"

#include "host/directory_entries.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <string_view>

namespace wrenfold {
namespace {

// The name of fd in the folder.
struct DescriptorName {
    explicit DescriptorName(int fd) { std::snprintf(text, sizeof text, "%d", fd); }
    char text[12];
};

}  // namespace

// "self" is this process from now on: a folder held by one process stays
// its own, also in a child forked later, which must make its own.
DescriptorFolder::DescriptorFolder() : folder_(::open("/proc/self/fd", O_PATH | O_DIRECTORY | O_CLOEXEC))
{
}

Status DescriptorFolder::reopen(int fd, int flags, FileDescriptor& file) const
{
    file = FileDescriptor(::openat(folder_.get(), DescriptorName(fd).text, flags | O_CLOEXEC));
    return file.isOpen() ? Status() : Status::failed("open the file by its descriptor", errno);
}

Status DescriptorFolder::link(int fd, int directory, const char* name) const
{
    if (::linkat(folder_.get(), DescriptorName(fd).text, directory, name, AT_SYMLINK_FOLLOW) == 0)
        return {};
    return Status::failed("name the file by its descriptor (linkat)", errno);
}

DescriptorFolder::Path DescriptorFolder::pathOf(int fd)
{
    Path path;
    std::snprintf(path.text, sizeof path.text, "/proc/self/fd/%d", fd);
    return path;
}

std::string DescriptorFolder::placeOf(int fd)
{
    char text[PATH_MAX];
    const ssize_t length = ::readlink(pathOf(fd).text, text, sizeof text);
    if (length <= 0 || static_cast<std::size_t>(length) == sizeof text || text[0] != '/')
        return {};
    std::string place(text, static_cast<std::size_t>(length));
    // A file taken away meanwhile is named as it was, and so could be another.
    if (place.ends_with(" (deleted)"))
        return {};
    return place;
}

std::optional<std::size_t> DescriptorFolder::openCount() const
{
    const FileDescriptor listing(::openat(folder_.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!listing.isOpen())
        return std::nullopt;
    char buffer[4096];
    std::size_t names = 0;
    const Status listed = forEachDirectoryEntry(listing.get(), buffer, [&](const char* name, unsigned char) {
        const std::string_view entry(name);
        names += entry != "." && entry != "..";
    });
    if (!listed.ok())
        return std::nullopt;
    // The listing's own descriptor is among them.
    return names - 1;
}

std::size_t DescriptorFolder::spareBeyond(std::size_t reserve, std::size_t held) const
{
    struct rlimit limit {};
    const auto open = openCount();
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || !open)
        return 0;
    const std::size_t others = *open > held ? *open - held : 0;
    const std::size_t needed = others + reserve;
    return limit.rlim_cur > needed ? static_cast<std::size_t>(limit.rlim_cur - needed) : 0;
}

}  // namespace wrenfold
