#include "output_directory.h"

#include "file_content.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>
#include <optional>
#include <span>
#include <string_view>

namespace wrenfold {

namespace {

constexpr std::size_t copyBufferSize = 128 * 1024;

CopyResult failed(const char* step, int errorNumber)
{
    return {CopyStatus::Failed, step, errorNumber};
}

bool sameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// "", "." and ".." name the directory itself or its parent.
bool namesADirectory(const std::string& fileName)
{
    return fileName.empty() || fileName == "." || fileName == "..";
}

std::uint64_t randomSeed()
{
    std::uint64_t seed = 0;
    if (::getrandom(&seed, sizeof seed, GRND_NONBLOCK) != sizeof seed)
        seed = static_cast<std::uint64_t>(::getpid()) << 32 ^ static_cast<std::uint64_t>(std::time(nullptr));
    return seed;
}

// splitmix64: a cheap, well-spread step from one seed to the next.
std::uint64_t nextRandom(std::uint64_t& state)
{
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// A temporary name in the output directory: ".wrenfold-" and six random letters or digits.
struct TemporaryName {
    char text[sizeof ".wrenfold-XXXXXX"];

    explicit TemporaryName(std::uint64_t& state)
    {
        static constexpr char symbols[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
        std::uint64_t bits = nextRandom(state);
        std::memcpy(text, ".wrenfold-", 10);
        for (std::size_t i = 10; i < sizeof text - 1; ++i, bits /= sizeof symbols - 1)
            text[i] = symbols[bits % (sizeof symbols - 1)];
        text[sizeof text - 1] = '\0';
    }
};

constexpr int temporaryNameTries = 16;

}  // namespace

std::string CopyResult::cause() const
{
    std::string text = step ? step : "";
    if (errorNumber != 0)
        text.append(": ").append(std::strerror(errorNumber));
    return text;
}

// The file a copy is written to before it has its name. Preferably it has no
// name at all, so that a process killed meanwhile leaves nothing; where that
// is not to be had it is a temporary file in the output directory. Dropped
// unless named.
class OutputDirectory::NewFile {
public:
    NewFile(OutputDirectory& output, mode_t mode) : output_(output)
    {
        if (output_.unnamedFiles_) {
            fd_ = FileDescriptor(::openat(output_.directory_.get(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode));
            if (fd_.isOpen())
                return;
            // File systems without unnamed files refuse them in these ways.
            if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
                return;
            output_.unnamedFiles_ = false;
        }
        for (int tries = 0; tries < temporaryNameTries && !fd_.isOpen(); ++tries) {
            const TemporaryName name(output_.nameSeed_);
            fd_ = FileDescriptor(
                ::openat(output_.directory_.get(), name.text, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
            if (fd_.isOpen())
                temporaryName_ = name;
            else if (errno != EEXIST)
                return;
        }
    }
    NewFile(const NewFile&) = delete;
    NewFile& operator=(const NewFile&) = delete;
    ~NewFile()
    {
        if (temporaryName_ && !named_)
            ::unlinkat(output_.directory_.get(), temporaryName_->text, 0);
    }

    bool isOpen() const { return fd_.isOpen(); }
    int fd() const { return fd_.get(); }

    // Gives the complete file the name fileName, replacing what is there in
    // one step unless that is a directory or the source itself.
    CopyResult name(const std::string& fileName, const std::string& sourcePath, const struct stat& source)
    {
        return temporaryName_ ? nameTemporary(fileName, sourcePath, source) : nameUnnamed(fileName, sourcePath, source);
    }

private:
    int directory() const { return output_.directory_.get(); }

    // Null when the destination may be replaced, else how the copy ends.
    std::optional<CopyResult> refusedDestination(const std::string& fileName, const std::string& sourcePath,
                                                 const struct stat& source) const
    {
        struct stat destination {};
        if (::fstatat(directory(), fileName.c_str(), &destination, AT_SYMLINK_NOFOLLOW) != 0)
            return errno == ENOENT ? std::nullopt : std::optional(failed("look at the destination", errno));
        if (S_ISDIR(destination.st_mode))
            return failed("destination", EISDIR);
        if (sameFile(destination, source))
            return CopyResult{CopyStatus::SameFile};
        // A source that is a symbolic link in the output directory has its
        // own directory entry as destination.
        struct stat sourceEntry {};
        if (S_ISLNK(destination.st_mode) && ::lstat(sourcePath.c_str(), &sourceEntry) == 0 &&
            sameFile(destination, sourceEntry))
            return CopyResult{CopyStatus::SameFile};
        return std::nullopt;
    }

    CopyResult nameTemporary(const std::string& fileName, const std::string& sourcePath, const struct stat& source)
    {
        // Some file systems report write errors only at the close.
        if (::close(fd_.release()) != 0)
            return failed("write the copy", errno);
        if (const auto refused = refusedDestination(fileName, sourcePath, source))
            return *refused;
        if (::renameat(directory(), temporaryName_->text, directory(), fileName.c_str()) != 0)
            return failed("name the copy", errno);
        named_ = true;
        return {CopyStatus::Copied};
    }

    CopyResult nameUnnamed(const std::string& fileName, const std::string& sourcePath, const struct stat& source)
    {
        // The file stays open to be named, so a duplicate's close is where
        // a file system that reports write errors only at a close says so.
        const int duplicate = ::dup(fd_.get());
        if (duplicate < 0 || ::close(duplicate) != 0)
            return failed("write the copy", errno);
        char unnamed[sizeof "/proc/self/fd/" + 12];
        std::snprintf(unnamed, sizeof unnamed, "/proc/self/fd/%d", fd_.get());
        if (::linkat(AT_FDCWD, unnamed, directory(), fileName.c_str(), AT_SYMLINK_FOLLOW) == 0)
            return {CopyStatus::Copied};
        if (errno != EEXIST)
            return failed("name the copy", errno);
        if (const auto refused = refusedDestination(fileName, sourcePath, source))
            return *refused;
        // A name cannot be linked over another, so the copy is linked to a
        // temporary name and renamed over the destination at once.
        for (int tries = 0; tries < temporaryNameTries; ++tries) {
            const TemporaryName name(output_.nameSeed_);
            if (::linkat(AT_FDCWD, unnamed, directory(), name.text, AT_SYMLINK_FOLLOW) != 0) {
                if (errno == EEXIST)
                    continue;
                return failed("name the copy", errno);
            }
            temporaryName_ = name;
            if (::renameat(directory(), name.text, directory(), fileName.c_str()) != 0)
                return failed("name the copy", errno);
            named_ = true;
            return {CopyStatus::Copied};
        }
        return failed("name the copy", EEXIST);
    }

    OutputDirectory& output_;
    FileDescriptor fd_;
    std::optional<TemporaryName> temporaryName_;
    bool named_ = false;
};

OutputDirectory::OutputDirectory(const std::string& hostPath)
    : directory_(::open(hostPath.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)),
      openError_(directory_.isOpen() ? 0 : errno),
      umask_(::umask(0)),
      unnamedFiles_(::access("/proc/self/fd", X_OK) == 0),
      nameSeed_(randomSeed()),
      buffer_(new (std::nothrow) char[copyBufferSize])
{
    ::umask(umask_);
}

OutputDirectory::~OutputDirectory() = default;

CopyResult OutputDirectory::copyInto(const std::string& sourcePath, const std::string& fileName)
{
    if (!directory_.isOpen())
        return failed("open the output directory", openError_);
    if (namesADirectory(fileName))
        return failed("destination", EISDIR);
    if (fileName.find_first_of(std::string_view("/\0", 2)) != std::string::npos)
        return failed("destination", EINVAL);

    // O_NONBLOCK keeps a FIFO or device from holding up the run before fstat
    // can turn it away.
    const FileDescriptor source(::open(sourcePath.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!source.isOpen())
        return {errno == ENOENT || errno == ENOTDIR || errno == EILSEQ || errno == ENAMETOOLONG
                    ? CopyStatus::SourceMissing
                    : CopyStatus::Failed,
                "open source", errno};
    struct stat sourceStat {};
    if (::fstat(source.get(), &sourceStat) != 0)
        return failed("look at the source", errno);
    if (!S_ISREG(sourceStat.st_mode))
        return failed("source is not a regular file", 0);

    const mode_t mode = sourceStat.st_mode & 0777;
    NewFile copy(*this, mode);
    if (!copy.isOpen())
        return failed("create the copy", errno);
    const std::span<char> buffer(buffer_.get(), buffer_ ? copyBufferSize : 0);
    if (const int error = copyFileContent(source.get(), copy.fd(), sourceStat, buffer))
        return failed("copy content", error);
    // The mode given at creation lost only the bits the umask holds.
    if ((mode & umask_) != 0 && ::fchmod(copy.fd(), mode) != 0)
        return failed("set permissions", errno);
    const struct timespec times[2] = {sourceStat.st_atim, sourceStat.st_mtim};
    if (::futimens(copy.fd(), times) != 0)
        return failed("set times", errno);
    return copy.name(fileName, sourcePath, sourceStat);
}

}  // namespace wrenfold
