// The root of the drive a match log lies on, held as a descriptor, and the
// one way into that drive: the log, every source, the folders walked ignoring
// letter case, the files read ahead, the output directory and what is looked
// at in it are all found through this handle, so that nothing the drive
// holds reaches out of it and nothing but a regular file is opened for
// reading.
#pragma once

#include "core/file_descriptor.h"
#include "core/status.h"
#include "host/descriptor_folder.h"
#include "host/folder_walk.h"
#include "host/handle.h"
#include "host/pseudo_file_systems.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace wrenfold {

// What holds descriptors for speed alone, and lets go of them when the
// process has none left, so that a run still works under a small limit.
class DescriptorRelief {
public:
    virtual ~DescriptorRelief() = default;
    // Closes one descriptor it holds: false when it holds none it may let go of.
    virtual bool letGoOfADescriptor() = 0;
};

class DriveRoot {
public:
    // Holds no root until openLog or openRoot: every look inside fails.
    DriveRoot() = default;
    DriveRoot(const DriveRoot&) = delete;
    DriveRoot& operator=(const DriveRoot&) = delete;

    // Opens the log at hostLogPath, each piece of the path once: its folder
    // by the user's own path, as the kernel resolves it; the log by its last
    // name from that folder's descriptor, its link followed; and the drive's
    // root by climbing ".." from that same descriptor: to the top ("/") for a
    // log with a drive letter, else to the mount point of the folder. Only a
    // regular file off pseudo file systems is opened, for reading, into log,
    // so that a FIFO's waiting writer stays waiting and no device is opened;
    // size is its size then, as far as the run reads it. A failure's detail
    // says what the log is instead, or that no root was found.
    Status openLog(bool logHasDrive, const std::string& hostLogPath, FileDescriptor& log, off_t& size);
    // Takes the folder at hostPath as the root, as for a log with a drive
    // letter the root is "/".
    Status openRoot(const std::string& hostPath);

    int fd() const { return root_.get(); }
    const struct stat& rootStatus() const { return rootStatus_; }

    // Finds path below the root (names separated by "/") into found, never
    // leaving it: ".." at the root stays there, an absolute link is read from
    // the root, a link that climbs out stays in and the kernel's magic links
    // (/proc/self/...) fail. The last name's link is followed when
    // followLast. Through the kernel's openat2 while it takes it, else by the
    // walk. NotFound when the path names nothing.
    Status find(std::string_view path, bool followLast, Handle& found);
    // The walk from start, looking each name up as names says, with flags
    // (WalkFlags).
    Status walk(WalkStart start, std::string_view path, unsigned flags, FolderWalk& names, Handle& found) const;
    // True while the kernel resolves paths inside the root (openat2): where
    // it refuses, the run's other requests (io_uring) must not rely on it.
    bool kernelResolves() const { return kernelResolves_; }

    // True when path below the root is led out of it by a link on its way,
    // as the kernel tells where nothing may climb out (RESOLVE_BENEATH): the
    // run finds such a link's target inside the drive, or nothing. False
    // where that cannot be told.
    bool leadsOutOfTheDrive(std::string_view path) const;

    // Looks at name in folder, following its link when followLink, into found.
    Status lookAt(int folder, const std::string& name, bool followLink, Handle& found) const;
    // The handle of what another request found inside the root, open as
    // O_PATH on opened; only where /proc lets it be opened again.
    Status handleFor(FileDescriptor opened, Handle& found) const;

    // True where /proc lets found files be opened again by their descriptors.
    bool canReopen() const { return descriptors_.isOpen(); }
    // /proc/self/fd, for the few other calls by descriptor: naming an unnamed
    // file, counting descriptors.
    const DescriptorFolder& descriptors() const { return descriptors_; }

    // True when folder lies on the drive: on the drive's own mount at or
    // below the root, or on another view of the drive's file system that
    // shows a folder at or below the root's: a second mount of its device or
    // image, a bind mount of a folder on it, a mount of one of its
    // subvolumes, or an overlay with a layer on it. Unsure counts as on it.
    bool holds(int folder) const;

    // Opens the output directory typed as hostPath, for reading, or O_PATH
    // where it may not be read (readable says which): along the user's own
    // path from "/" or the working folder, as the kernel resolves it, but a
    // link that lies on the drive resolved inside the root with everything
    // after it, so that nothing the drive holds sends copies out of it.
    Status openOutputFolder(const std::string& hostPath, FileDescriptor& folder, bool& readable) const;

    // Relief is asked to let go of descriptors when the process has none
    // left, until it is removed.
    void addDescriptorRelief(DescriptorRelief& relief) const;
    void removeDescriptorRelief(DescriptorRelief& relief) const;
    // Asks the reliefs, in the order they were added, to let go of one
    // descriptor: false when none could.
    bool relieveDescriptorShortage() const;
    // What open gives, a descriptor or -1 with errno set, asked again while
    // the reliefs let go of descriptors for it.
    template <typename Open>
    FileDescriptor openRelieving(Open open) const;
    // What step gives, done again while it fails for want of descriptors and
    // the reliefs let go of some.
    template <typename Step>
    Status relieving(Step step) const;

private:
    friend class Handle;
    Status reopen(const Handle& found, int flags, bool keepAccessTime, FileDescriptor& file,
                  bool& accessTimeKept) const;
    Status climbToRoot(bool toTheTop, FileDescriptor from);
    // Holds root as the root, and finds out whether the kernel resolves in it.
    Status take(FileDescriptor root);
    bool mountShowsTheDrive(std::uint64_t mountId, int depth) const;
    bool holds(int folder, int depth) const;

    FileDescriptor root_;
    struct stat rootStatus_ {};
    DescriptorFolder descriptors_;
    mutable PseudoFileSystems pseudoFileSystems_;
    // Cleared once the kernel refuses openat2: it does not start to take it later.
    bool kernelResolves_ = true;
    mutable std::vector<DescriptorRelief*> reliefs_;
};

template <typename Open>
FileDescriptor DriveRoot::openRelieving(Open open) const
{
    for (;;) {
        FileDescriptor fd(open());
        if (fd.isOpen() || (errno != EMFILE && errno != ENFILE))
            return fd;
        const int shortage = errno;
        if (!relieveDescriptorShortage()) {
            errno = shortage;
            return fd;
        }
    }
}

template <typename Step>
Status DriveRoot::relieving(Step step) const
{
    for (;;) {
        const Status done = step();
        const int error = done.errorNumber();
        if (done.ok() || (error != EMFILE && error != ENFILE) || !relieveDescriptorShortage())
            return done;
    }
}

}  // namespace wrenfold
