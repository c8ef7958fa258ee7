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

// The file a copy is written to before it takes the destination's place:
// an unnamed file that appears in one step when linked, or, where the file
// system cannot make unnamed files, a named one deleted unless renamed.
// Both are reached through the directory held open, so that a directory
// moved away meanwhile takes the copy or its removal along with it instead
// of keeping a temporary file nobody deletes.
class TemporaryFile {
public:
    // With destinationAbsent, an unnamed file is tried first.
    TemporaryFile(const std::string& directory, bool destinationAbsent)
        : directory_(::open(directory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC))
    {
        if (!directory_.isOpen())
            return;
        if (destinationAbsent) {
            fd_ = FileDescriptor(::openat(directory_.get(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
            if (fd_.isOpen())
                return;
        }
        std::string path = procPath(directory_.get()) + "/.wrenfold-XXXXXX";
        fd_ = FileDescriptor(::mkostemp(path.data(), O_CLOEXEC));
        if (fd_.isOpen())
            name_ = fileNameOf(path);
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile()
    {
        if (!name_.empty())
            ::unlinkat(directory_.get(), name_.c_str(), 0);
    }

    int fd() const { return fd_.get(); }
    bool isOpen() const { return fd_.isOpen(); }

    // Puts the finished file at destination, which lies in the directory;
    // true when it is there. An unnamed file is only linked where nothing
    // is: if something appeared meanwhile, the link fails and the copy with
    // it, leaving that in place.
    bool moveTo(const std::string& destination)
    {
        const std::string destinationName = fileNameOf(destination);
        if (name_.empty()) {
            return ::linkat(AT_FDCWD, procPath(fd_.get()).c_str(), directory_.get(), destinationName.c_str(),
                            AT_SYMLINK_FOLLOW) == 0;
        }
        if (::renameat(directory_.get(), name_.c_str(), directory_.get(), destinationName.c_str()) != 0)
            return false;
        name_.clear();
        return true;
    }

private:
    static std::string procPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

    FileDescriptor directory_;
    std::string name_;  // empty for an unnamed file, or once renamed
    FileDescriptor fd_;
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

    TemporaryFile temporary(directoryOf(destinationPath), destinationAbsent);
    if (!temporary.isOpen())
        return failure("create temporary file");
    if (!copyContent(source.get(), temporary.fd()))
        return failure("copy content");
    if (::fchmod(temporary.fd(), sourceStat.st_mode & 0777) != 0)
        return failure("set permissions");
    const struct timespec times[2] = {sourceStat.st_atim, sourceStat.st_mtim};
    if (::futimens(temporary.fd(), times) != 0)
        return failure("set times");
    if (!temporary.moveTo(destinationPath))
        return failure("move onto destination");
    return {CopyStatus::Copied, {}};
}

}  // namespace wrenfold
