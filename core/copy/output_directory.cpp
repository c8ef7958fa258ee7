#include "copy/output_directory.h"

#include "copy/file_content.h"
#include "copy/identical_copy.h"
#include "copy/modes_kept.h"
#include "copy/temporary_files.h"
#include "host/file_identity.h"
#include "host/process_umask.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <optional>
#include <span>
#include <string_view>

namespace wrenfold {

namespace {

constexpr std::size_t copyBufferSize = 128 * 1024;

// "", "." and ".." name the directory itself or its parent.
bool namesADirectory(const std::string& fileName)
{
    return fileName.empty() || fileName == "." || fileName == "..";
}

constexpr int temporaryNameTries = 16;

// File systems that may report a failed write only when the file is closed:
// network ones and FUSE drivers. The others report it by the flush.
bool closeMayReportWriteErrors(int directory)
{
    constexpr decltype(statfs::f_type) closeReporting[] = {
        0x6969,      // NFS
        0x517B,      // SMB
        0xFF534D42,  // CIFS
        0xFE534D42,  // SMB2
        0x65735546,  // FUSE
        0x00C36400,  // Ceph
        0x01021997,  // 9P
    };
    struct statfs fileSystem {};
    if (::fstatfs(directory, &fileSystem) != 0)
        return true;
    return std::find(std::begin(closeReporting), std::end(closeReporting), fileSystem.f_type) !=
           std::end(closeReporting);
}

// Asks a file system that reports write errors only at a close whether the
// copy on fd was written, by closing a duplicate: fd itself stays open, to
// be named and to keep its lock. Ok when it was.
Status writeErrorShownAtClose(int fd)
{
    const int duplicate = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (duplicate < 0)
        return Status::failed("duplicate the copy's descriptor (fcntl)", errno);
    if (::close(duplicate) != 0)
        return Status::failed("write the copy (close)", errno);
    return {};
}

}  // namespace

// The file a copy is written to before it has its name. Preferably it has no
// name at all, so that a process killed meanwhile leaves nothing; where that
// is not to be had it is a temporary file in the output directory, locked as
// this run's own. Dropped unless named.
class OutputDirectory::NewFile {
public:
    NewFile(OutputDirectory& output, mode_t mode) : output_(output)
    {
        if (output_.unnamedFiles_) {
            fd_ = FileDescriptor(::openat(directory(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode));
            if (fd_.isOpen())
                return;
            // File systems without unnamed files refuse them in these ways.
            if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
                error_ = Status::failed("create the copy (O_TMPFILE)", errno);
                return;
            }
            output_.unnamedFiles_ = false;
        }
        createTemporary(mode);
    }
    NewFile(const NewFile&) = delete;
    NewFile& operator=(const NewFile&) = delete;
    ~NewFile()
    {
        // Still locked: no other run's clean-up takes it meanwhile.
        if (temporaryName_ && !named_)
            ::unlinkat(directory(), temporaryName_->text, 0);
    }

    bool isOpen() const { return fd_.isOpen(); }
    // Why it could not be made, when it is not open.
    const Status& error() const { return error_; }
    int fd() const { return fd_.get(); }

    // Gives the complete file the source's file name, replacing what is
    // there in one step unless that is a directory or the source itself.
    // found is the status of what was there before the copy was made, when
    // the run looked and found anything.
    Status name(const Source& source, const std::optional<struct stat>& found)
    {
        FileDescriptor forTheFlush;
        const Status named =
            temporaryName_ ? nameTemporary(source, found, forTheFlush) : nameUnnamed(source, found, forTheFlush);
        if (named.ok())
            output_.noteCopy(std::move(forTheFlush), source.fileName);
        return named;
    }

private:
    int directory() const { return output_.directory_.get(); }

    void createTemporary(mode_t mode)
    {
        for (int tries = 0; tries < temporaryNameTries; ++tries) {
            const TemporaryName name(output_.nameSeed_);
            FileDescriptor file(::openat(directory(), name.text, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
            if (!file.isOpen()) {
                if (errno == EEXIST)
                    continue;
                error_ = Status::failed("create the copy (openat)", errno);
                return;
            }
            if (::flock(file.get(), LOCK_EX | LOCK_NB) == 0) {
                // Another run's clean-up may have taken it between the two
                // calls; then it is gone, and another name is tried.
                struct stat created {};
                if (::fstat(file.get(), &created) != 0 || created.st_nlink == 0)
                    continue;
            } else if (errno == EWOULDBLOCK) {
                // That clean-up holds it now and removes it.
                continue;
            }
            // A file system without locks has no clean-up that could take it.
            fd_ = std::move(file);
            temporaryName_ = name;
            return;
        }
        error_ = Status::failed("create the copy (openat)", EEXIST);
    }

    // Ok when the destination may be replaced, else how the copy ends; exists
    // says whether anything is there. It is looked at here unless found tells
    // what it is, or the names noted say that nothing can be.
    Status replaceableDestination(const Source& source, const std::optional<struct stat>& found, bool& exists) const
    {
        exists = false;
        struct stat destination {};
        if (found) {
            destination = *found;
        } else if (!output_.namesAtStart_.mayHoldNow(source.fileName)) {
            return {};
        } else if (::fstatat(directory(), source.fileName.c_str(), &destination, AT_SYMLINK_NOFOLLOW) != 0) {
            return errno == ENOENT ? Status() : Status::failed("look at the destination", errno);
        }
        exists = true;
        if (S_ISDIR(destination.st_mode))
            return Status::failed("destination", EISDIR);
        // A source that is a symbolic link in the output directory has its
        // own directory entry as destination.
        if (sameFile(destination, source.status) || sameFile(destination, source.entry))
            return Status::sameFile();
        return {};
    }

    // Puts the file named temporary in the output directory at name: over
    // what is there by swapping the two, where the file system can, and then
    // removing what was there, which a kill in between leaves under the
    // temporary name for the next run to remove; else by renaming over it.
    // Either way the name holds a whole file all along. Renaming over a
    // file makes ext4 write the new one out at once; swapping does not.
    Status putInPlace(const char* temporary, const std::string& name, bool exists)
    {
        if (exists && output_.exchanges_) {
            if (::renameat2(directory(), temporary, directory(), name.c_str(), RENAME_EXCHANGE) == 0) {
                named_ = true;
                ::unlinkat(directory(), temporary, 0);
                return {};
            }
            if (errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)
                output_.exchanges_ = false;
            // Else what was there went meanwhile, or the swap failed: renamed over below.
        }
        if (::renameat(directory(), temporary, directory(), name.c_str()) != 0)
            return Status::failed("name the copy (renameat)", errno);
        named_ = true;
        return {};
    }

    Status nameTemporary(const Source& source, const std::optional<struct stat>& found, FileDescriptor& forTheFlush)
    {
        // A file system that reports a failed write only at a close says so
        // at the close of a duplicate, before the copy takes its name: the
        // descriptor itself keeps the lock, so that a run starting meanwhile
        // cannot take the file for a left-over.
        if (const Status written = writeErrorShownAtClose(fd_.get()); !written.ok())
            return written;
        bool exists = false;
        if (const Status replaceable = replaceableDestination(source, found, exists); !replaceable.ok())
            return replaceable;
        if (const Status placed = putInPlace(temporaryName_->text, source.fileName, exists); !placed.ok())
            return placed;
        forTheFlush = output_.descriptorForTheFlush(fd_.get());
        if (::close(fd_.release()) != 0)
            return Status::failed("close the copy", errno);
        return {};
    }

    // Links the unnamed file to target in the output directory.
    Status linkAs(const char* target)
    {
        if (output_.linkByDescriptor_) {
            if (::linkat(fd_.get(), "", directory(), target, AT_EMPTY_PATH) == 0)
                return {};
            // Without the capability the kernel answers as if there were no file.
            if (errno != ENOENT)
                return Status::failed("name the copy (linkat)", errno);
            output_.linkByDescriptor_ = false;
        }
        return output_.drive_.descriptors().link(fd_.get(), directory(), target);
    }

    Status nameUnnamed(const Source& source, const std::optional<struct stat>& found, FileDescriptor& forTheFlush)
    {
        // Elsewhere a failed write shows at the latest in the flush, and the
        // check would cost two calls a copy.
        if (output_.closeMayReportWriteErrors_) {
            if (const Status written = writeErrorShownAtClose(fd_.get()); !written.ok())
                return written;
        }
        // A name found taken is not tried: linking to it would fail.
        const Status named = [&] {
            if (!found) {
                const Status linked = linkAs(source.fileName.c_str());
                if (linked.errorNumber() != EEXIST)
                    return linked;
            }
            bool exists = false;
            if (const Status replaceable = replaceableDestination(source, found, exists); !replaceable.ok())
                return replaceable;
            // A name cannot be linked over another, so the copy is linked to a
            // temporary name and put in place from there at once. Locked
            // first, the temporary name is this run's own from the moment it
            // exists; a file system without locks has no clean-up to fear.
            ::flock(fd_.get(), LOCK_EX | LOCK_NB);
            for (int tries = 0; tries < temporaryNameTries; ++tries) {
                const TemporaryName name(output_.nameSeed_);
                if (const Status linked = linkAs(name.text); !linked.ok()) {
                    if (linked.errorNumber() == EEXIST)
                        continue;
                    return linked;
                }
                temporaryName_ = name;
                return putInPlace(name.text, source.fileName, true);
            }
            return Status::failed("name the copy (linkat)", EEXIST);
        }();
        if (!named.ok())
            return named;
        forTheFlush = output_.descriptorForTheFlush(fd_.get());
        // A file system that reports write errors only at a close says so here;
        // the name is given by then, but the copy is not counted.
        if (::close(fd_.release()) != 0)
            return Status::failed("close the copy", errno);
        return {};
    }

    OutputDirectory& output_;
    FileDescriptor fd_;
    Status error_ = Status::failed("create the copy", 0);
    std::optional<TemporaryName> temporaryName_;
    bool named_ = false;
};

OutputDirectory::OutputDirectory(const DriveRoot& drive, FileDescriptor directory, bool readable, Status opened)
    : drive_(drive),
      directory_(std::move(directory)),
      opened_(opened),
      readable_(readable && directory_.isOpen()),
      umask_(processUmask()),
      owner_{::geteuid(), ::getegid()},
      unnamedFiles_(drive.canReopen()),
      nameSeed_(randomNameSeed()),
      buffer_(std::make_unique_for_overwrite<char[]>(copyBufferSize))
{
    if (directory_.isOpen()) {
        closeMayReportWriteErrors_ = closeMayReportWriteErrors(directory_.get());
        // A directory with the set-group-id bit gives new files its own group.
        struct stat held {};
        if (::fstat(directory_.get(), &held) == 0 && (held.st_mode & S_ISGID))
            owner_.group = held.st_gid;
    }
    if (readable_)
        removeLeftoverTemporaryFiles(directory_.get(), {buffer_.get(), copyBufferSize}, namesAtStart_, drive_,
                                     nameSeed_);
}

OutputDirectory::~OutputDirectory() = default;

Status OutputDirectory::flush()
{
    if (!copiedOrKept_)
        return {};
    const int onFileSystem = readable_ ? directory_.get() : lastCopy_.get();
    return ::syncfs(onFileSystem) == 0 ? Status() : Status::failed("write the copies out (syncfs)", errno);
}

FileDescriptor OutputDirectory::descriptorForTheFlush(int copy) const
{
    if (readable_)
        return {};
    return FileDescriptor(::fcntl(copy, F_DUPFD_CLOEXEC, 0));
}

void OutputDirectory::noteCopy(FileDescriptor forTheFlush, std::string_view name)
{
    copiedOrKept_ = true;
    if (!name.empty())
        namesAtStart_.madeByTheRun(name);
    // The newest copy's, so that a copy it replaced is not held.
    if (forTheFlush.isOpen())
        lastCopy_ = std::move(forTheFlush);
}

Status OutputDirectory::copyInto(const Source& source)
{
    const std::string& fileName = source.fileName;
    if (!directory_.isOpen())
        return opened_;
    if (namesADirectory(fileName))
        return Status::failed("destination", EISDIR);
    if (fileName.find_first_of(std::string_view("/\0", 2)) != std::string::npos)
        return Status::failed("destination", EINVAL);
    // The next run would take such a copy for a left-over and remove it.
    if (isTemporaryName(fileName))
        return Status::refused(Status::Code::TemporaryName, "destination",
                               "it is named as the run's temporary files are");
    const struct stat& sourceStat = source.status;

    const mode_t mode = sourceStat.st_mode & 0777;
    // A name the directory did not hold at the start holds no earlier copy,
    // unless this run or another made one since; replacing it is then right too.
    EarlierCopy earlier;
    if (namesAtStart_.mayHold(fileName))
        earlier = keepIdenticalCopy(directory_.get(), fileName, source.file.get(), sourceStat, mode, owner_, drive_,
                                    {buffer_.get(), copyBufferSize});
    if (earlier.kept.isOpen()) {
        // It may come from a run stopped before its flush, so this run's flush is needed too.
        noteCopy(descriptorForTheFlush(earlier.kept.get()), {});
        return {};
    }
    // The owner may read a temporary file, so that a later run can lock it
    // to tell whether it is a left-over.
    const mode_t createMode = mode | S_IRUSR;
    NewFile copy(*this, createMode);
    if (!copy.isOpen())
        return copy.error();
    const std::span<char> buffer(buffer_.get(), copyBufferSize);
    if (const Status copied = copyFileContent(source.file.get(), copy.fd(), sourceStat, buffer); !copied.ok())
        return copied;
    // The mode given at creation lost only the bits the umask holds; where
    // the umask is not known, the mode is set whatever it lost.
    const bool modeLost = !umask_ || (createMode & ~*umask_) != mode;
    if (modeLost && ::fchmod(copy.fd(), mode) != 0 && !keepsNoModesOrTimes(errno))
        return Status::failed("set permissions (fchmod)", errno);
    const struct timespec times[2] = {sourceStat.st_atim, sourceStat.st_mtim};
    if (::futimens(copy.fd(), times) != 0 && !keepsNoModesOrTimes(errno))
        return Status::failed("set times (futimens)", errno);
    return copy.name(source, earlier.found);
}

}  // namespace wrenfold
