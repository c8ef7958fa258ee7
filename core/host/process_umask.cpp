/*
 * Reads the umask out of the text the kernel shows for this process, in a single read, and gives
 * nothing when the file, the line or a valid value is missing.
 */
#include "host/process_umask.h"

#include "core/file_descriptor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <optional>
#include <string_view>

namespace wrenfold {

// The "Umask:" line of /proc/self/status, which kernels since 4.7 show near its top.
std::optional<mode_t> processUmask()
{
    const FileDescriptor status(::open("/proc/self/status", O_RDONLY | O_CLOEXEC));
    if (!status.isOpen())
        return std::nullopt;
    char text[1024];
    const ssize_t got = ::read(status.get(), text, sizeof text);
    if (got <= 0)
        return std::nullopt;
    const std::string_view lines(text, static_cast<std::size_t>(got));
    // The line feed in front ties the label to the start of a line.
    constexpr std::string_view label = "\nUmask:\t";
    const std::size_t at = lines.find(label);
    if (at == std::string_view::npos)
        return std::nullopt;
    mode_t mask = 0;
    std::size_t digits = 0;
    // The digits are octal: "0022" gives 2 * 8 + 2 = 18, which is 022.
    for (std::size_t i = at + label.size(); i < lines.size() && lines[i] >= '0' && lines[i] <= '7'; ++i, ++digits)
        mask = static_cast<mode_t>(mask * 8 + static_cast<mode_t>(lines[i] - '0'));
    if (digits == 0 || mask > 0777)
        return std::nullopt;
    return mask;
}

}  // namespace wrenfold
