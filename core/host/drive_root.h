// The root of the drive a match log lies on, held as a descriptor, and the
// one way into that drive: the log, every source, the folders walked ignoring
// letter case, the files read ahead, the output directory and what is looked
// at in it are all opened through this handle, so that nothing the drive
// holds reaches out of it and nothing but a regular file is opened for
// reading.
#pragma once

#include "core/file_descriptor.h"
#include "core/status.h"
#include "host/descriptor_folder.h"
#include "host/folder_walk.h"

#include <sys/stat.h>

#include <string>
#include <string_view>

namespace wrenfold {

class DriveRoot {
public:
    // Holds no root until openLog or openRoot: every opening inside fails.
    DriveRoot() = default;
    DriveRoot(const DriveRoot&) = delete;
    DriveRoot& operator=(const DriveRoot&) = delete;

    // Opens the log at hostLogPath, the user's own path, followed as the
    // kernel follows it, and takes the root of its drive: the file system's
    // root "/" for a log with a drive letter, else the mount point of the
    // folder the path names the log in, found by climbing ".." while the
    // mount stays the same. The log is looked at without opening it first and
    // opened for reading into log only as a regular file, so that a FIFO's
    // waiting writer stays waiting and no device is opened. A failure's
    // detail says what the log is instead, or that no root was found.
    Status openLog(bool logHasDrive, const std::string& hostLogPath, FileDescriptor& log);
    // Takes the folder at hostPath as the root, as for a log with a drive
    // letter the root is "/".
    Status openRoot(const std::string& hostPath);

    int fd() const { return root_.get(); }

    // Opens path below the root (names separated by "/"), never leaving it:
    // ".." at the root stays there, an absolute link is read from the root,
    // a link that climbs out stays in and the kernel's magic links
    // (/proc/self/...) fail. The last name's link is followed when
    // followLast; flags are O_PATH or for reading, O_CLOEXEC is added.
    // Through the kernel's openat2 while it takes it, else by a walk.
    // NotFound when the path names nothing.
    Status open(std::string_view path, int flags, bool followLast, FileDescriptor& opened);
    // The same from start, the root or a folder below it, by a walk that
    // looks each name up as walk says.
    Status walk(WalkStart start, std::string_view path, int flags, bool followLast, FolderWalk& walk,
                FileDescriptor& opened) const;
    // True while the kernel resolves paths inside the root (openat2): where
    // it refuses, the run's other requests (io_uring) must not rely on it.
    bool kernelResolves() const { return kernelResolves_; }

    // The regular file open as O_PATH on found, whose fstat is status,
    // opened again with flags (O_CLOEXEC and O_NOCTTY are added) through its
    // own descriptor: what took its name meanwhile, a FIFO, socket or device,
    // is never opened. Fails for anything but a regular file, and without
    // /proc (canReopen).
    Status reopenRegular(int found, const struct stat& status, int flags, FileDescriptor& file) const;
    // The same keeping the file's access time where the process may
    // (O_NOATIME); accessTimeKept says whether it did.
    Status reopenRegularKeepingAccessTime(int found, const struct stat& status, int flags, FileDescriptor& file,
                                          bool& accessTimeKept) const;
    bool canReopen() const { return descriptors_.isOpen(); }

    // /proc/self/fd, for the few other calls by descriptor: naming an unnamed
    // file, counting descriptors.
    const DescriptorFolder& descriptors() const { return descriptors_; }

    // True when folder lies on the drive: climbing ".." from it meets the
    // root, or a mount of the drive's file system whose folder lies below
    // the root, so that a second mount of the drive, or a bind mount of a
    // folder on it, counts as the drive. Unsure counts as on it.
    bool holds(int folder) const;

    // Opens the output directory typed as hostPath, for reading, or O_PATH
    // where it may not be read (readable says which): its names one at a
    // time from "/" or the working folder, the user's own links followed one
    // by one, but a link that lies on the drive resolved inside the root with
    // everything after it, so that nothing the drive holds sends copies out
    // of it.
    Status openOutputFolder(const std::string& hostPath, FileDescriptor& folder, bool& readable) const;

private:
    Status takeRoot(bool logHasDrive, const std::string& hostLogPath);
    // Holds root as the root, and finds out whether the kernel resolves in it.
    Status take(FileDescriptor root);
    Status mayReopen(const struct stat& status) const;

    FileDescriptor root_;
    struct stat rootStatus_ {};
    DescriptorFolder descriptors_;
    // Cleared once the kernel refuses openat2: it does not start to take it later.
    bool kernelResolves_ = true;
};

}  // namespace wrenfold
