#include "scratch_directory.h"

#include "core/file_descriptor.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>

namespace wrenfold::bench {

ScratchDirectory::ScratchDirectory()
{
    const char* parent = std::getenv("TMPDIR");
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

std::uintmax_t ScratchDirectory::freeBytes() const
{
    return std::filesystem::space(path_).available;
}

void ScratchDirectory::settle() const
{
    const FileDescriptor directory(::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!directory.isOpen() || ::syncfs(directory.get()) != 0)
        throw std::system_error(errno, std::generic_category(), "cannot write back " + path_.string());
}

void emptyDirectory(const std::filesystem::path& directory)
{
    for (const auto& entry : std::filesystem::directory_iterator(directory))
        std::filesystem::remove_all(entry.path());
}

}  // namespace wrenfold::bench
