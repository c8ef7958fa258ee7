/*
 * Supplies peer workloads in two forms: argument vectors for external copiers, which the caller
 * has to run, and loops that do their work inside the calling process. The loops make plain system
 * calls, retry those a signal interrupts, and turn other failures into std::system_error carrying
 * errno, so a returned count means the work finished.
 */
#include "peers.h"

#include "core/file_descriptor.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <system_error>

namespace wrenfold::bench {

namespace {

[[noreturn]] void throwErrno(const std::string& what)
{
    throw std::system_error(errno, std::generic_category(), what);
}

std::uint64_t copyOneFile(const std::filesystem::path& source, const std::filesystem::path& target)
{
    const FileDescriptor from(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    if (!from.isOpen())
        throwErrno("cannot open " + source.string());
    const FileDescriptor to(::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!to.isOpen())
        throwErrno("cannot create " + target.string());
    std::uint64_t bytes = 0;
    for (;;) {
        // Null offsets make the kernel advance both descriptors' own positions, so each call
        // resumes where the last stopped. A call may copy less than the 1 GiB asked for; only 0,
        // the end of the source, finishes the loop.
        const ssize_t copied = ::copy_file_range(from.get(), nullptr, to.get(), nullptr, 1 << 30, 0);
        if (copied == 0)
            return bytes;
        if (copied > 0)
            bytes += static_cast<std::uint64_t>(copied);
        else if (errno != EINTR)
            throwErrno("cannot copy " + source.string());
    }
}

}  // namespace

std::vector<std::string> xargsCopyCommand(const std::filesystem::path& targetDirectory)
{
    // Splitting on newlines alone keeps spaces and quotes in paths intact. cp takes its target
    // through -t because xargs appends the paths at the end.
    return {"xargs", "-d", "\n", "cp", "-t", targetDirectory.string()};
}

std::vector<std::string> rsyncCommand(const ListedFiles& files, const std::filesystem::path& targetDirectory)
{
    // --files-from implies --relative, which would recreate the source folders under the target;
    // --no-relative keeps the copies flat.
    return {"rsync",
            "--files-from=" + files.relativeList.string(),
            "--no-relative",
            "--perms",
            "--times",
            files.sourceRoot.string() + "/",
            targetDirectory.string() + "/"};
}

std::uint64_t copyWithCopyFileRange(const ListedFiles& files, const std::filesystem::path& targetDirectory)
{
    std::ifstream list(files.hostList);
    std::uint64_t bytes = 0;
    for (std::string line; std::getline(list, line);) {
        const std::filesystem::path source(line);
        // Only the last path component is kept, so listed files need distinct names: a repeated
        // one truncates the earlier copy.
        bytes += copyOneFile(source, targetDirectory / source.filename());
    }
    return bytes;
}

std::uint64_t countCarriageReturns(const std::filesystem::path& file)
{
    constexpr std::size_t chunkSize = 256 * 1024;
    const FileDescriptor input(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (!input.isOpen())
        throwErrno("cannot open " + file.string());
    const auto chunk = std::make_unique<char[]>(chunkSize);
    std::uint64_t count = 0;
    for (;;) {
        const ssize_t got = ::read(input.get(), chunk.get(), chunkSize);
        if (got == 0)
            return count;
        if (got < 0) {
            if (errno == EINTR)
                continue;
            throwErrno("cannot read " + file.string());
        }
        const char* const end = chunk.get() + got;
        // A hit leaves at on the CR, and the loop's increment then counts it and steps past. For
        // "a\rb\r" the hits are at offsets 1 and 3, giving 2; a miss breaks out before the
        // increment, adding nothing.
        for (const char* at = chunk.get(); at < end; ++at, ++count) {
            at = static_cast<const char*>(std::memchr(at, '\r', static_cast<std::size_t>(end - at)));
            if (!at)
                break;
        }
    }
}

}  // namespace wrenfold::bench
