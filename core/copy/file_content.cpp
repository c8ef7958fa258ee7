#include "copy/file_content.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

namespace wrenfold {

namespace {

constexpr off_t largestKernelCopy = off_t(1) << 30;

bool kernelCannotCopy(int errorNumber)
{
    return errorNumber == EXDEV || errorNumber == EINVAL || errorNumber == ENOSYS || errorNumber == EOPNOTSUPP ||
           errorNumber == EPERM;
}

int writeAll(int to, const char* bytes, std::size_t size, off_t offset)
{
    while (size > 0) {
        const ssize_t put = ::pwrite(to, bytes, size, offset);
        if (put < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        bytes += put;
        size -= static_cast<std::size_t>(put);
        offset += put;
    }
    return 0;
}

// The same range through user space, for file systems the kernel cannot copy between.
int copyRangeByReading(int from, int to, off_t offset, off_t length, std::span<char> buffer)
{
    if (buffer.empty())
        return ENOMEM;
    while (length > 0) {
        const auto want = static_cast<std::size_t>(std::min<off_t>(length, static_cast<off_t>(buffer.size())));
        const ssize_t got = ::pread(from, buffer.data(), want, offset);
        if (got == 0)
            return 0;
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (const int error = writeAll(to, buffer.data(), static_cast<std::size_t>(got), offset))
            return error;
        offset += got;
        length -= got;
    }
    return 0;
}

// Copies length bytes at offset to the same offset, or fewer where the
// source ends before.
int copyRange(int from, int to, off_t offset, off_t length, std::span<char> buffer)
{
    off_t inOffset = offset;
    off_t outOffset = offset;
    while (length > 0) {
        const auto want = static_cast<std::size_t>(std::min(length, largestKernelCopy));
        const ssize_t copied = ::copy_file_range(from, &inOffset, to, &outOffset, want, 0);
        if (copied > 0) {
            length -= copied;
            continue;
        }
        if (copied == 0)
            return 0;
        if (errno == EINTR)
            continue;
        if (inOffset == offset && kernelCannotCopy(errno))
            return copyRangeByReading(from, to, offset, length, buffer);
        return errno;
    }
    return 0;
}

// Copies only the data regions, so that the holes stay holes. A hole at the
// end has no data to copy: the size, as far as the file still reaches, says
// where it ends. Nothing is added that reading the source would not give.
int copySparse(int from, int to, const struct stat& source, std::span<char> buffer)
{
    off_t offset = 0;
    off_t copiedEnd = 0;
    while (offset < source.st_size) {
        const off_t data = ::lseek(from, offset, SEEK_DATA);
        if (data < 0) {
            if (errno == ENXIO)
                break;
            return errno;
        }
        if (data >= source.st_size)
            break;
        const off_t hole = std::min(::lseek(from, data, SEEK_HOLE), source.st_size);
        if (hole < 0)
            return errno;
        if (const int error = copyRange(from, to, data, hole - data, buffer))
            return error;
        offset = copiedEnd = hole;
    }
    const off_t end = ::lseek(from, 0, SEEK_END);
    if (end < 0)
        return errno;
    const off_t size = std::min(end, source.st_size);
    if (size > copiedEnd && ::ftruncate(to, size) != 0)
        return errno;
    return 0;
}

// True when the file has a hole before its end. Fewer allocated blocks than
// the size needs only hint at one: compressed files and files whose content
// is made up when read have them too.
bool hasHoles(int from, const struct stat& source)
{
    if (static_cast<std::int64_t>(source.st_blocks) * 512 >= source.st_size)
        return false;
    const off_t hole = ::lseek(from, 0, SEEK_HOLE);
    return hole >= 0 && hole < source.st_size;
}

}  // namespace

Status copyFileContent(int from, int to, const struct stat& source, std::span<char> buffer)
{
    // Done once the size it had when opened is copied, without one more call
    // to find its end: a source that keeps growing cannot keep a run going.
    const int error =
        hasHoles(from, source) ? copySparse(from, to, source, buffer) : copyRange(from, to, 0, source.st_size, buffer);
    return error == 0 ? Status() : Status::failed("copy content", error);
}

}  // namespace wrenfold
