/*
 * The constructor makes a uniquely named directory and the destructor deletes its tree, so the
 * directory lives as long as the object. settle() flushes only the file system that holds it,
 * while dropCaches() syncs all of them before it asks the kernel to empty its caches.
 * canDropCaches() probes the same file that dropCaches() writes.
 */
#include "scratch_directory.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <string>
#include <system_error>

namespace wrenfold::bench {

namespace {

constexpr const char* dropCachesPath = "/proc/sys/vm/drop_caches";

}  // namespace

ScratchDirectory::ScratchDirectory()
{
    const char* parent = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset; otherwise the pattern would start at the root.
    std::string pattern = std::string(parent && *parent ? parent : "/tmp") + "/wrenfold-bench-XXXXXX";
    if (!::mkdtemp(pattern.data()))
        throw std::system_error(errno, std::generic_category(), "cannot make a directory in " + pattern);
    path_ = std::filesystem::canonical(pattern);
}

ScratchDirectory::~ScratchDirectory()
{
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

void ScratchDirectory::settle() const
{
    const int directory = ::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const bool written = directory >= 0 && ::syncfs(directory) == 0;
    // Saved now, because close() may overwrite errno.
    const int error = errno;
    if (directory >= 0)
        ::close(directory);
    if (!written)
        throw std::system_error(error, std::generic_category(), "cannot write back " + path_.string());
}

void emptyDirectory(const std::filesystem::path& directory)
{
    for (const auto& entry : std::filesystem::directory_iterator(directory))
        std::filesystem::remove_all(entry.path());
}

bool canDropCaches()
{
    return ::access(dropCachesPath, W_OK) == 0;
}

void dropCaches()
{
    ::sync();
    std::ofstream drop(dropCachesPath);
    drop << "3\n";
    // The stream buffers the text, so a refused write shows only after the flush.
    drop.flush();
    if (!drop)
        throw std::runtime_error("cannot drop the caches");
}

}  // namespace wrenfold::bench
