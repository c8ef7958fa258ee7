/*
 * Identifies the mount behind an open folder with statx, and finds what that mount shows by
 * searching the text of /proc/self/mountinfo for its id.
 */
#include "host/mounts.h"

#include "core/file_descriptor.h"

#include <fcntl.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <string_view>

namespace wrenfold {

Mount mountOf(int folder)
{
    Mount mount;
    struct statx file {};
    // On failure id stays 0 and only error tells why, so callers must test error before comparing
    // ids.
    if (::statx(folder, "", AT_EMPTY_PATH, STATX_MNT_ID, &file) != 0 || ::fstat(folder, &mount.folder) != 0) {
        mount.error = errno;
        return mount;
    }
    mount.idIsMountId = (file.stx_mask & STATX_MNT_ID) != 0;
    // The kernel reports in stx_mask whether it filled in the mount id. Without it, device 8:1
    // gives makedev(8, 1), which mountedFolder cannot look up.
    mount.id = mount.idIsMountId ? file.stx_mnt_id : ::makedev(file.stx_dev_major, file.stx_dev_minor);
    return mount;
}

std::optional<std::string> mountedFolder(std::uint64_t mountId)
{
    const FileDescriptor table(::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC));
    if (!table.isOpen())
        return std::nullopt;
    std::string text;
    char chunk[16384];
    // The whole table is gathered before parsing, as a line may be split between two reads.
    for (;;) {
        const ssize_t got = ::read(table.get(), chunk, sizeof chunk);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return std::nullopt;
        if (got == 0)
            break;
        text.append(chunk, static_cast<std::size_t>(got));
    }
    // "36 35 98:0 /folder /mount/point options ...": the id, its parent's,
    // the device, then the folder.
    std::string_view lines(text);
    while (!lines.empty()) {
        const std::size_t end = lines.find('\n');
        std::string_view line = lines.substr(0, end);
        lines.remove_prefix(end == std::string_view::npos ? lines.size() : end + 1);
        std::uint64_t id = 0;
        const auto [afterId, parsed] = std::from_chars(line.data(), line.data() + line.size(), id);
        if (parsed != std::errc() || id != mountId)
            continue;
        line.remove_prefix(static_cast<std::size_t>(afterId - line.data()));
        // Each search starts at 1 to pass the leading space. From " 35 98:0 /folder" the first
        // round leaves " 98:0 /folder" and the second " /folder", whose space is then dropped.
        for (int field = 0; field < 2; ++field) {
            const std::size_t space = line.find(' ', 1);
            if (space == std::string_view::npos)
                return std::nullopt;
            line.remove_prefix(space);
        }
        line.remove_prefix(1);
        return std::string(line.substr(0, line.find(' ')));
    }
    return std::nullopt;
}

}  // namespace wrenfold
