#include "core/file_copy.h"

#include "core/file_descriptor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace wrenfold {

namespace {

CopyResult failure(const char* step)
{
    return {CopyStatus::Failed, std::string(step) + ": " + std::strerror(errno)};
}

CopyResult failure(const char* step, int errorNumber)
{
    errno = errorNumber;
    return failure(step);
}

std::string directoryOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Deletes the temporary file unless the copy was committed by renaming it.
class TemporaryFile {
public:
    explicit TemporaryFile(const std::string& directory) : path_(directory + "/.wrenfold-XXXXXX")
    {
        fd_ = FileDescriptor(::mkostemp(path_.data(), O_CLOEXEC));
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile()
    {
        if (fd_.isOpen() && !committed_)
            ::unlink(path_.c_str());
    }

    int fd() const { return fd_.get(); }
    bool isOpen() const { return fd_.isOpen(); }

    // Moves the file onto destination; true when it is there.
    bool renameTo(const std::string& destination)
    {
        committed_ = ::rename(path_.c_str(), destination.c_str()) == 0;
        return committed_;
    }

private:
    std::string path_;
    FileDescriptor fd_;
    bool committed_ = false;
};

bool copyByReading(int from, int to)
{
    std::vector<char> buffer(128 * 1024);
    for (;;) {
        ssize_t got = ::read(from, buffer.data(), buffer.size());
        if (got == 0)
            return true;
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        for (ssize_t done = 0; done < got;) {
            ssize_t put = ::write(to, buffer.data() + done, static_cast<std::size_t>(got - done));
            if (put < 0) {
                if (errno == EINTR)
                    continue;
                return false;
            }
            done += put;
        }
    }
}

// The kernel copies without a trip through user space where it can; file
// systems that refuse it get a plain read and write loop.
bool copyContent(int from, int to)
{
    bool copiedAny = false;
    for (;;) {
        ssize_t copied = ::copy_file_range(from, nullptr, to, nullptr, 1 << 30, 0);
        if (copied > 0) {
            copiedAny = true;
            continue;
        }
        if (copied == 0)
            return true;
        if (errno == EINTR)
            continue;
        const bool unsupported = errno == EXDEV || errno == EINVAL || errno == ENOSYS ||
                                 errno == EOPNOTSUPP || errno == EPERM;
        return unsupported && !copiedAny && copyByReading(from, to);
    }
}

}  // namespace

CopyResult copyFile(const std::string& sourcePath, const std::string& destinationPath)
{
    // O_NONBLOCK keeps a FIFO or device from holding up the run before fstat
    // can turn it away.
    FileDescriptor source(::open(sourcePath.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!source.isOpen())
        return failure("open source");
    struct stat sourceStat {};
    if (::fstat(source.get(), &sourceStat) != 0)
        return failure("stat source");
    if (!S_ISREG(sourceStat.st_mode))
        return {CopyStatus::Failed, "source is not a regular file"};

    struct stat destinationStat {};
    if (::lstat(destinationPath.c_str(), &destinationStat) == 0) {
        if (S_ISDIR(destinationStat.st_mode))
            return failure("destination", EISDIR);
        if (destinationStat.st_dev == sourceStat.st_dev && destinationStat.st_ino == sourceStat.st_ino)
            return {CopyStatus::SameFile, {}};
    } else if (errno != ENOENT) {
        return failure("stat destination");
    }

    TemporaryFile temporary(directoryOf(destinationPath));
    if (!temporary.isOpen())
        return failure("create temporary file");
    if (!copyContent(source.get(), temporary.fd()))
        return failure("copy content");
    if (::fchmod(temporary.fd(), sourceStat.st_mode & 0777) != 0)
        return failure("set permissions");
    const struct timespec times[2] = {sourceStat.st_atim, sourceStat.st_mtim};
    if (::futimens(temporary.fd(), times) != 0)
        return failure("set times");
    if (!temporary.renameTo(destinationPath))
        return failure("rename onto destination");
    return {CopyStatus::Copied, {}};
}

}  // namespace wrenfold
