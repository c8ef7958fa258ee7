#include "copy/temporary_files.h"

#include "core/file_descriptor.h"
#include "host/directory_entries.h"
#include "host/file_identity.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <ctime>

namespace wrenfold {

namespace {

constexpr std::string_view namePrefix = ".wrenfold-";
constexpr std::size_t randomLetters = 6;
constexpr char symbols[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

// splitmix64: a cheap, well-spread step from one seed to the next.
std::uint64_t nextRandom(std::uint64_t& state)
{
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

bool isNameSymbol(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// Removes the one file if it is a regular file that no live run holds. It is
// opened only once its own descriptor shows a regular file, so that a FIFO
// or device put in its place is never opened; and it is moved aside under a
// name of this run's own before it is removed, so that only that very file
// goes: whatever took its name meanwhile is put back.
void removeIfLeftover(int directory, const char* name, unsigned char type, const DriveRoot& drive,
                      std::uint64_t& nameSeed)
{
    if (type != DT_UNKNOWN && type != DT_REG)
        return;
    Handle found;
    if (!drive.lookAt(directory, name, false, found).ok())
        return;
    // Without /proc it is not opened: only by name could it be, which could open a FIFO.
    FileDescriptor file;
    if (!drive.canReopen() || !found.reopen(O_RDONLY | O_NONBLOCK, file).ok() ||
        ::flock(file.get(), LOCK_EX | LOCK_NB) != 0)
        return;
    const struct stat& status = found.status();
    const auto isTheFile = [&](const char* at) {
        struct stat named {};
        return ::fstatat(directory, at, &named, AT_SYMLINK_NOFOLLOW) == 0 && sameFile(named, status);
    };
    const TemporaryName aside(nameSeed);
    if (::renameat2(directory, name, directory, aside.text, RENAME_NOREPLACE) != 0) {
        // A file system that cannot rename without replacing: looked at once more instead.
        if ((errno == EINVAL || errno == ENOSYS) && isTheFile(name))
            ::unlinkat(directory, name, 0);
        return;
    }
    if (isTheFile(aside.text))
        ::unlinkat(directory, aside.text, 0);
    else
        ::renameat2(directory, aside.text, directory, name, RENAME_NOREPLACE);
}

}  // namespace

TemporaryName::TemporaryName(std::uint64_t& state)
{
    std::uint64_t bits = nextRandom(state);
    std::memcpy(text, namePrefix.data(), namePrefix.size());
    for (std::size_t i = namePrefix.size(); i < sizeof text - 1; ++i, bits /= sizeof symbols - 1)
        text[i] = symbols[bits % (sizeof symbols - 1)];
    text[sizeof text - 1] = '\0';
}

std::uint64_t randomNameSeed()
{
    std::uint64_t seed = 0;
    if (::getrandom(&seed, sizeof seed, GRND_NONBLOCK) != sizeof seed)
        seed = static_cast<std::uint64_t>(::getpid()) << 32 ^ static_cast<std::uint64_t>(std::time(nullptr));
    return seed;
}

bool isTemporaryName(std::string_view name)
{
    if (name.size() != namePrefix.size() + randomLetters || !name.starts_with(namePrefix))
        return false;
    for (const char c : name.substr(namePrefix.size()))
        if (!isNameSymbol(c))
            return false;
    return true;
}

void removeLeftoverTemporaryFiles(int directory, std::span<char> buffer, NamesAtStart& namesAtStart,
                                  const DriveRoot& drive, std::uint64_t& nameSeed)
{
    // A listing cut short by a failed read leaves the rest for the next run.
    const Status listed = forEachDirectoryEntry(directory, buffer, [&](const char* name, unsigned char type) {
        if (isTemporaryName(name))
            removeIfLeftover(directory, name, type, drive, nameSeed);
        else if (std::string_view(name) != "." && std::string_view(name) != "..")
            namesAtStart.add(name);
    });
    namesAtStart.listed(listed.ok());
}

}  // namespace wrenfold
