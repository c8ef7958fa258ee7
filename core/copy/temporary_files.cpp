#include "copy/temporary_files.h"

#include "core/file_descriptor.h"
#include "host/directory_entries.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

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

// Removes the one file if it is a regular file that no live run holds. Its
// name cannot meanwhile come to name another file: runs create temporary
// names only where none exists and never rename onto one.
void removeIfLeftover(int directory, const char* name, unsigned char type)
{
    if (type == DT_UNKNOWN) {
        struct stat entry {};
        if (::fstatat(directory, name, &entry, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(entry.st_mode))
            return;
    } else if (type != DT_REG) {
        return;
    }
    const FileDescriptor file(::openat(directory, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat opened {};
    if (!file.isOpen() || ::fstat(file.get(), &opened) != 0 || !S_ISREG(opened.st_mode))
        return;
    if (::flock(file.get(), LOCK_EX | LOCK_NB) == 0)
        ::unlinkat(directory, name, 0);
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

void removeLeftoverTemporaryFiles(int directory, std::span<char> buffer, NamesAtStart& namesAtStart)
{
    // A listing cut short by a failed read leaves the rest for the next run.
    const int readError = forEachDirectoryEntry(directory, buffer, [&](const char* name, unsigned char type) {
        if (isTemporaryName(name))
            removeIfLeftover(directory, name, type);
        else if (std::string_view(name) != "." && std::string_view(name) != "..")
            namesAtStart.add(name);
    });
    namesAtStart.listed(readError == 0);
}

}  // namespace wrenfold
