/*
 * Copies the listed files one after another through a single FloorCopier, which resolves target
 * names against a directory descriptor it keeps open. For each path, copy opens the source, fills
 * an unnamed file, sets its mode and times, and only then has name link it into the directory. A
 * system call that fails with neither a retry nor a fallback throws std::system_error, which ends
 * the whole job at that file.
 */
#include "floor_copy.h"

#include "core/file_descriptor.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <string>
#include <system_error>

namespace wrenfold::bench {

namespace {

// errno is read here, so the error tells the true cause only while no later call has overwritten
// it.
[[noreturn]] void throwErrno(const std::string& what)
{
    throw std::system_error(errno, std::generic_category(), what);
}

// The umask is read once, at construction; copy would not notice a later change of it.
class FloorCopier {
public:
    FloorCopier(const std::filesystem::path& directory, FloorTarget target, FloorSource sources)
        : target_(target),
          sources_(sources),
          directory_(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)),
          root_(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC))
    {
        if (!directory_.isOpen())
            throwErrno("cannot open " + directory.string());
        // The benchmark has one thread: nothing is created while it is 0.
        umask_ = ::umask(0);
        ::umask(umask_);
    }

    // open, fstat, open unnamed, copy_file_range, futimens, linkat and two
    // closes; an fchmod only where the umask took bits of the mode.
    void copy(const std::filesystem::path& source)
    {
        struct stat status {};
        const FileDescriptor from = open(source, status);
        const mode_t mode = status.st_mode & 0777;
        // Until name links it, this file goes away when its last descriptor closes, so a throw on
        // the way leaves no partial file in the directory.
        const FileDescriptor to(::openat(directory_.get(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode));
        if (!to.isOpen())
            throwErrno("cannot make an unnamed file for " + source.string());
        // With null offsets both file positions move on by themselves, so each call resumes where
        // the last one stopped: of 10000 bytes, 4096 copied leave 5904. EINTR leaves the count as
        // it was and tries again.
        for (off_t left = status.st_size; left > 0;) {
            const ssize_t copied =
                ::copy_file_range(from.get(), nullptr, to.get(), nullptr, static_cast<std::size_t>(left), 0);
            if (copied > 0)
                left -= copied;
            else if (copied == 0)
                break;
            else if (errno != EINTR)
                throwErrno("cannot copy " + source.string());
        }
        // For mode 0664 and umask 0022 the file was created as 0644; the common bit 0020 calls for
        // fchmod. Mode 0644 shares no bit with that umask and saves the call.
        if ((mode & umask_) != 0 && ::fchmod(to.get(), mode) != 0)
            throwErrno("cannot set the mode of the copy of " + source.string());
        // Set after the last write, which would otherwise move the modification time again.
        const struct timespec times[2] = {status.st_atim, status.st_mtim};
        if (::futimens(to.get(), times) != 0)
            throwErrno("cannot set the times of the copy of " + source.string());
        if (target_ == FloorTarget::FreeName) {
            name(to.get(), source.filename());
            return;
        }
        // linkat refuses a name that exists, while renameat replaces it in one step, so the name
        // holds either the earlier file or the new one.
        constexpr const char* temporary = ".floor-copy";
        name(to.get(), temporary);
        if (::renameat(directory_.get(), temporary, directory_.get(), source.filename().c_str()) != 0)
            throwErrno("cannot rename over " + source.filename().string());
    }

private:
    FileDescriptor open(const std::filesystem::path& source, struct stat& status) const
    {
        if (sources_ == FloorSource::ByPath) {
            FileDescriptor from(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
            if (!from.isOpen() || ::fstat(from.get(), &status) != 0)
                throwErrno("cannot open " + source.string());
            return from;
        }
        open_how how{};
        how.flags = O_PATH | O_CLOEXEC;
        // ".." and absolute symbolic links are resolved as if root_ were "/", and /proc-style
        // magic links are refused. relative_path drops the leading slash: "/tmp/a" is looked up as
        // "tmp/a".
        how.resolve = RESOLVE_IN_ROOT | RESOLVE_NO_MAGICLINKS;
        const FileDescriptor found(
            static_cast<int>(::syscall(SYS_openat2, root_.get(), source.relative_path().c_str(), &how, sizeof how)));
        if (!found.isOpen() || ::fstat(found.get(), &status) != 0 || !S_ISREG(status.st_mode))
            throwErrno("cannot find " + source.string());
        char path[sizeof "/proc/self/fd/" + 12];
        std::snprintf(path, sizeof path, "/proc/self/fd/%d", found.get());
        // The path goes through found's number, so found has to stay open until this call returns.
        FileDescriptor from(::open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
        if (!from.isOpen())
            throwErrno("cannot open " + source.string());
        return from;
    }

    // The first refusal clears byDescriptor_ for good, so later files go straight to the /proc
    // path without a failed call each.
    void name(int file, const std::string& name)
    {
        if (byDescriptor_) {
            if (::linkat(file, "", directory_.get(), name.c_str(), AT_EMPTY_PATH) == 0)
                return;
            // A process without the right to link by descriptor is told
            // that the empty name names nothing.
            if (errno != ENOENT && errno != EPERM)
                throwErrno("cannot name " + name);
            byDescriptor_ = false;
        }
        char path[sizeof "/proc/self/fd/" + 12];
        std::snprintf(path, sizeof path, "/proc/self/fd/%d", file);
        // The /proc entry is itself a symbolic link; without AT_SYMLINK_FOLLOW the call would try
        // to link that entry instead of the file.
        if (::linkat(AT_FDCWD, path, directory_.get(), name.c_str(), AT_SYMLINK_FOLLOW) != 0)
            throwErrno("cannot name " + name);
    }

    FloorTarget target_;
    FloorSource sources_;
    FileDescriptor directory_;
    FileDescriptor root_;
    mode_t umask_ = 0;
    bool byDescriptor_ = true;
};

}  // namespace

void copyAtTheFloor(const ListedFiles& files, const std::filesystem::path& targetDirectory, FloorTarget target,
                    FloorSource sources)
{
    FloorCopier copier(targetDirectory, target, sources);
    std::ifstream list(files.hostList);
    for (std::string line; std::getline(list, line);)
        copier.copy(line);
}

}  // namespace wrenfold::bench
