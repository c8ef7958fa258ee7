// The output directory of a run, held open from its start to its end, and the
// copies made into it. A name there only ever holds what it held before or a
// whole copy: each copy is written unnamed and named once it is complete.
#pragma once

#include "copy/identical_copy.h"
#include "copy/names_at_start.h"
#include "core/file_descriptor.h"
#include "core/status.h"
#include "host/drive_root.h"
#include "source/source.h"

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace wrenfold {

class OutputDirectory {
public:
    // Takes the directory opened as directory (for reading, or O_PATH where
    // it may not be read), or what came of opening it when it could not be, and
    // removes the temporary files that killed runs left there. When it could
    // not be opened, every copy into it fails with the reason. Files are
    // opened again, and named, by their descriptors through drive, borrowed
    // for its life. Throws std::bad_alloc without memory for its copy buffer.
    OutputDirectory(const DriveRoot& drive, FileDescriptor directory, bool readable, Status opened);
    OutputDirectory(const OutputDirectory&) = delete;
    OutputDirectory& operator=(const OutputDirectory&) = delete;
    ~OutputDirectory();

    // Copies the content, permission bits (without set-id bits) and times of
    // the opened source to its file name in this directory, replacing what is
    // there in one step. A directory at the destination is never written
    // into; a symbolic link there is replaced, not followed; a name such as
    // the run's own temporary files have is refused. Where the file system
    // keeps no permission bits or times, the copy goes without them. A
    // destination that already holds the same bytes is left in place, with
    // the mode and times set where they differ. A failed copy leaves the
    // directory as it was.
    Status copyInto(const Source& source);

    // True when the directory could be opened at the start: else every copy
    // into it fails.
    bool isOpen() const { return directory_.isOpen(); }
    // The directory, open for reading, for looks ahead of the run at earlier
    // copies; -1 where it is held as a path only.
    int folderForLooks() const { return readable_ ? directory_.get() : -1; }
    // True when the directory surely held name at the start: an earlier copy
    // may be there to compare.
    bool heldAtStart(std::string_view name) const { return namesAtStart_.surelyHeld(name); }

    // Writes every copy made so far out to the disk, once at the end of a
    // run, and says whether that failed whatever the directory lets its
    // user do.
    Status flush();

private:
    class NewFile;

    // What the flush needs of a copy named whole or kept, open as copy: a
    // descriptor of it where the directory is held as a path only.
    FileDescriptor descriptorForTheFlush(int copy) const;
    // Notes a copy named whole, name, or kept (no name).
    void noteCopy(FileDescriptor forTheFlush, std::string_view name);

    const DriveRoot& drive_;
    FileDescriptor directory_;
    Status opened_;
    // Open for reading, as listing and flushing need; a directory the run may
    // write in but not read is held as a path only.
    bool readable_ = false;
    std::optional<mode_t> umask_;  // nothing where /proc cannot tell it
    CopyOwner owner_;
    // Files without a name need O_TMPFILE and /proc to be named later; a
    // file system or a system without them gets named temporary files.
    bool unnamedFiles_ = true;
    // Naming an unnamed file by its descriptor needs a capability; without
    // it the run names them through /proc.
    bool linkByDescriptor_ = true;
    // Network and FUSE file systems may report a failed write only at a
    // close, so a copy there is asked before it is named.
    bool closeMayReportWriteErrors_ = true;
    // Swapping a copy in keeps ext4 from writing it out at once; a file
    // system that cannot has copies renamed over what they replace.
    bool exchanges_ = true;
    NamesAtStart namesAtStart_;
    // The flush writes out the directory's file system, and tells its errors
    // since the descriptor it goes through was opened: the directory's own,
    // or where that is a path only, the newest copy's, named whole or kept.
    // None of a failed or replaced copy is held, so its blocks are freed.
    bool copiedOrKept_ = false;
    FileDescriptor lastCopy_;
    std::uint64_t nameSeed_ = 0;
    // Allocated once, so that no copy can fail for want of memory the run had.
    std::unique_ptr<char[]> buffer_;
};

}  // namespace wrenfold
