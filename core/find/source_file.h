// Opens the source of a copy: only ever a regular file on a file system whose
// sizes are its contents, opened for reading only once that is known.
#pragma once

#include "core/file_descriptor.h"
#include "core/status.h"
#include "host/drive_root.h"
#include "host/file_identity.h"
#include "source/source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

namespace wrenfold {

// Tells the files of pseudo file systems such as /proc and /sys, whose sizes
// say nothing of their content and whose opening may act, by the file system
// of a descriptor, looked at once per device: most logs keep to one.
class PseudoFileSystems {
public:
    // Sets isPseudo for the file open as file, on device.
    Status check(int file, dev_t device, bool& isPseudo);

private:
    bool checkedOne_ = false;
    dev_t checkedDevice_ = 0;
    bool checkedIsPseudo_ = false;
};

class SourceFiles {
public:
    // Opens files through drive, borrowed for its life.
    explicit SourceFiles(const DriveRoot& drive) : drive_(drive) {}

    // Opens for reading, into source, the file that found (an O_PATH
    // descriptor, whose fstat is status) holds, when it is a regular file
    // off pseudo file systems such as /proc and /sys: FIFOs, sockets,
    // devices and folders are never opened, however their names change
    // meanwhile. Where /proc is missing, reopenByName opens it by its name
    // instead (for reading, O_NONBLOCK), which must still be the same file.
    // reopenByName returns what came of that open.
    template <typename ReopenByName>
    Status open(int found, const struct stat& status, Source& source, ReopenByName reopenByName);

private:
    Status checkFileSystem(int file, const struct stat& status);

    const DriveRoot& drive_;
    PseudoFileSystems pseudoFileSystems_;
};

template <typename ReopenByName>
Status SourceFiles::open(int found, const struct stat& status, Source& source, ReopenByName reopenByName)
{
    if (!S_ISREG(status.st_mode))
        return Status::failed("open the source", 0, {}, "it is not a regular file");
    if (const Status checked = checkFileSystem(found, status); !checked.ok())
        return checked;
    if (drive_.canReopen()) {
        // The same file as found, by construction: its fstat still holds.
        // Without waiting, should another process hold a lease on it.
        if (const Status reopened = drive_.reopenRegular(found, status, O_RDONLY | O_NONBLOCK, source.file);
            !reopened.ok())
            return Status::failed("open the source", reopened.errorNumber());
        source.status = status;
    } else {
        if (const Status reopened = reopenByName(source.file); !reopened.ok())
            return reopened;
        if (::fstat(source.file.get(), &source.status) != 0)
            return Status::failed("look at the source (fstat)", errno);
        if (!sameFile(source.status, status))
            return Status::failed("open the source", EAGAIN);
    }
    return {};
}

}  // namespace wrenfold
