/*
 * Tells which mount a folder is seen through, and turns the text of the kernel's mount table into
 * entries that can be searched by id. The table is read whole, cut into lines, and each line is
 * taken apart field by field from its front, so the order of those steps is the order of the
 * fields. Two further helpers work on texts such an entry holds: one finds the file behind a loop
 * device, the other the folders an overlay is made of. Nothing is kept between calls.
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
namespace {

// The kernel writes a space, tab, newline or backslash in a name as \ and
// three octal digits.
std::string unescaped(std::string_view field)
{
    std::string text;
    text.reserve(field.size());
    for (std::size_t at = 0; at < field.size(); ++at) {
        // Three characters must follow the backslash, and all three must be octal digits: "\040"
        // becomes a space (4 * 8 = 32), while "\04" at the end stays as written.
        if (field[at] == '\\' && at + 3 < field.size()) {
            const std::string_view digits = field.substr(at + 1, 3);
            unsigned value = 0;
            const auto [end, parsed] = std::from_chars(digits.data(), digits.data() + digits.size(), value, 8);
            if (parsed == std::errc() && end == digits.data() + digits.size()) {
                text += static_cast<char>(value);
                at += 3;
                continue;
            }
        }
        text += field[at];
    }
    return text;
}

// Takes the next field, up to a space, off the front of line.
std::string_view takeField(std::string_view& line)
{
    const std::size_t end = line.find(' ');
    const std::string_view field = line.substr(0, end);
    // Without a space the field is all that was left and line ends up empty, so further calls give
    // empty fields, which parseNumber refuses.
    line.remove_prefix(end == std::string_view::npos ? line.size() : end + 1);
    return field;
}

// The whole text must be the number: an empty text, "12a" or a value too large for Number fails.
template <typename Number>
bool parseNumber(std::string_view text, Number& number, int base = 10)
{
    const auto [end, parsed] = std::from_chars(text.data(), text.data() + text.size(), number, base);
    return parsed == std::errc() && end == text.data() + text.size();
}

// "36 35 98:0 /folder /mount/point options [optional fields] - type source super-options"
bool parseLine(std::string_view line, MountEntry& entry)
{
    unsigned major = 0;
    unsigned minor = 0;
    if (!parseNumber(takeField(line), entry.id) || !parseNumber(takeField(line), entry.parentId))
        return false;
    const std::string_view device = takeField(line);
    const std::size_t colon = device.find(':');
    if (colon == std::string_view::npos || !parseNumber(device.substr(0, colon), major) ||
        !parseNumber(device.substr(colon + 1), minor))
        return false;
    entry.device = ::makedev(major, minor);
    entry.shownFolder = unescaped(takeField(line));
    entry.mountPoint = unescaped(takeField(line));
    takeField(line);  // the mount's own options
    // The number of optional fields varies, even down to none, so they are skipped up to the lone
    // "-"; the type, source and super options come right after it.
    while (!line.empty() && takeField(line) != "-") {
    }
    entry.fileSystemType = unescaped(takeField(line));
    entry.source = unescaped(takeField(line));
    entry.superOptions = unescaped(takeField(line));
    return !entry.mountPoint.empty();
}

}  // namespace

Status mountOf(int folder, Mount& mount)
{
    struct statx file {};
    if (::statx(folder, "", AT_EMPTY_PATH, STATX_MNT_ID, &file) != 0 || ::fstat(folder, &mount.folder) != 0)
        return Status::failed("look at a folder's mount (statx)", errno);
    // The mask tells whether the kernel filled in the mount id. Where it did not, id is a device
    // number, to be compared with an entry's device and not its id.
    mount.idIsMountId = (file.stx_mask & STATX_MNT_ID) != 0;
    mount.id = mount.idIsMountId ? file.stx_mnt_id : ::makedev(file.stx_dev_major, file.stx_dev_minor);
    return {};
}

Status readMountTable(std::vector<MountEntry>& mounts)
{
    constexpr const char* step = "read the mount table";
    mounts.clear();
    const FileDescriptor table(::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC));
    if (!table.isOpen())
        return Status::failed(step, errno);
    // A read may end in the middle of a line, so the whole text is gathered before it is split.
    std::string text;
    char chunk[16384];
    for (;;) {
        const ssize_t got = ::read(table.get(), chunk, sizeof chunk);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return Status::failed(step, errno);
        if (got == 0)
            break;
        text.append(chunk, static_cast<std::size_t>(got));
    }
    std::string_view lines(text);
    while (!lines.empty()) {
        const std::size_t end = lines.find('\n');
        const std::string_view line = lines.substr(0, end);
        lines.remove_prefix(end == std::string_view::npos ? lines.size() : end + 1);
        MountEntry entry;
        // A line that cannot be parsed is left out, and the rest of the table still counts.
        if (parseLine(line, entry))
            mounts.push_back(std::move(entry));
    }
    return {};
}

// The pointer leads into mounts, so it holds only until that vector changes or goes.
const MountEntry* findMount(const std::vector<MountEntry>& mounts, std::uint64_t id)
{
    for (const MountEntry& entry : mounts)
        if (entry.id == id)
            return &entry;
    return nullptr;
}

bool isAtOrBelow(const std::string& folder, const std::string& above)
{
    // The slash check keeps "/mnt/ab" from counting as below "/mnt/a". The root is a case of its
    // own, since "/mnt" has no slash after its first one.
    return above == "/" || folder == above || (folder.starts_with(above) && folder[above.size()] == '/');
}

std::string sourceBehind(const std::string& source)
{
    constexpr std::string_view loopDevices = "/dev/loop";
    if (!source.starts_with(loopDevices))
        return source;
    const std::string number = source.substr(loopDevices.size());
    unsigned parsed = 0;
    // Only a plain number is a whole loop device: "/dev/loop7" is looked up, "/dev/loop7p1" is
    // given back as it is.
    if (!parseNumber(std::string_view(number), parsed))
        return source;
    const FileDescriptor backing(
        ::open(("/sys/block/loop" + number + "/loop/backing_file").c_str(), O_RDONLY | O_CLOEXEC));
    char path[4096];
    const ssize_t got = backing.isOpen() ? ::read(backing.get(), path, sizeof path) : -1;
    if (got <= 0)
        return source;
    std::string_view behind(path, static_cast<std::size_t>(got));
    if (behind.ends_with('\n'))
        behind.remove_suffix(1);
    return std::string(behind);
}

std::vector<std::string> overlayLayers(const std::string& superOptions)
{
    std::vector<std::string> layers;
    std::string_view options(superOptions);
    while (!options.empty()) {
        const std::size_t comma = options.find(',');
        const std::string_view option = options.substr(0, comma);
        options.remove_prefix(comma == std::string_view::npos ? options.size() : comma + 1);
        // From "lowerdir=/a:/b\:c,upperdir=/u" come "/a", "/b:c" and "/u", in the order of the
        // text.
        for (const std::string_view key : {std::string_view("lowerdir="), std::string_view("upperdir=")}) {
            if (!option.starts_with(key))
                continue;
            // Lower layers are separated by colons; a colon in a name is written "\:".
            std::string_view folders = option.substr(key.size());
            std::string layer;
            for (std::size_t at = 0; at < folders.size(); ++at) {
                if (folders[at] == '\\' && at + 1 < folders.size()) {
                    layer += folders[++at];
                } else if (folders[at] == ':') {
                    layers.push_back(std::move(layer));
                    // A string moved from may hold anything, so it is emptied before the next
                    // name.
                    layer.clear();
                } else {
                    layer += folders[at];
                }
            }
            if (!layer.empty())
                layers.push_back(std::move(layer));
        }
    }
    return layers;
}

}  // namespace wrenfold
