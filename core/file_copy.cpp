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

std::string fileNameOf(const std::string& path)
{
    return path.substr(path.rfind('/') + 1);
}

// The file a copy is written to. Onto a free name it is created under that
// name at once, as a plain copy would be, and removed again if the copy
// fails: nothing was there to lose. Over an existing file it is a temporary
// file beside it, renamed over it only once complete, and removed otherwise.
// Either is reached through its directory held open, so that a directory
// moved away meanwhile takes the removal along instead of keeping a file
// nobody deletes.
class NewFile {
public:
    // Creates the destination itself when it is free, else a temporary file
    // in its directory; isOpen() tells whether either could be made.
    NewFile(const std::string& destination, bool destinationAbsent)
        : directory_(::open(directoryOf(destination).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)),
          destinationName_(fileNameOf(destination))
    {
        if (!directory_.isOpen())
            return;
        if (destinationAbsent) {
            fd_ = FileDescriptor(
                ::openat(directory_.get(), destinationName_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
            if (fd_.isOpen()) {
                name_ = destinationName_;
                inPlace_ = true;
                return;
            }
            // Something took the name meanwhile: replace it like any other.
        }
        std::string path = "/proc/self/fd/" + std::to_string(directory_.get()) + "/.wrenfold-XXXXXX";
        fd_ = FileDescriptor(::mkostemp(path.data(), O_CLOEXEC));
        if (fd_.isOpen())
            name_ = fileNameOf(path);
    }
    NewFile(const NewFile&) = delete;
    NewFile& operator=(const NewFile&) = delete;
    ~NewFile()
    {
        if (!kept_ && fd_.isOpen())
            ::unlinkat(directory_.get(), name_.c_str(), 0);
    }

    int fd() const { return fd_.get(); }
    bool isOpen() const { return fd_.isOpen(); }

    // Leaves the finished file under the destination's name; true when it is there.
    bool keep()
    {
        kept_ = inPlace_ ||
                ::renameat(directory_.get(), name_.c_str(), directory_.get(), destinationName_.c_str()) == 0;
        return kept_;
    }

private:
    FileDescriptor directory_;
    std::string destinationName_;
    std::string name_;  // the file's name in directory_
    FileDescriptor fd_;
    bool inPlace_ = false;  // created under the destination's own name
    bool kept_ = false;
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

bool sourceIsAtItsEnd(int from)
{
    struct stat source {};
    const off_t position = ::lseek(from, 0, SEEK_CUR);
    return position >= 0 && ::fstat(from, &source) == 0 && position >= source.st_size;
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
        // At the file size limit the kernel refuses even to find the end of
        // the source, so a source that fits exactly ends in EFBIG.
        if (errno == EFBIG && sourceIsAtItsEnd(from))
            return true;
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
    bool destinationAbsent = false;
    if (::lstat(destinationPath.c_str(), &destinationStat) == 0) {
        if (S_ISDIR(destinationStat.st_mode))
            return failure("destination", EISDIR);
        if (destinationStat.st_dev == sourceStat.st_dev && destinationStat.st_ino == sourceStat.st_ino)
            return {CopyStatus::SameFile, {}};
    } else if (errno == ENOENT) {
        destinationAbsent = true;
    } else {
        return failure("stat destination");
    }

    NewFile copy(destinationPath, destinationAbsent);
    if (!copy.isOpen())
        return failure("create the copy");
    if (!copyContent(source.get(), copy.fd()))
        return failure("copy content");
    if (::fchmod(copy.fd(), sourceStat.st_mode & 0777) != 0)
        return failure("set permissions");
    const struct timespec times[2] = {sourceStat.st_atim, sourceStat.st_mtim};
    if (::futimens(copy.fd(), times) != 0)
        return failure("set times");
    if (!copy.keep())
        return failure("rename onto destination");
    return {CopyStatus::Copied, {}};
}

}  // namespace wrenfold
