// The folders a walk came through, newest last, so that ".." goes back to
// the one before instead of opening "..", which a rename could have moved
// out of where the walk may go. Only the newest few are held open; an older
// one is opened again by the names that led to it when a ".." comes back to
// it, so that a deep path takes no more descriptors than a shallow one. It
// knows which of its folders is the drive's root, where one is.
#pragma once

#include "core/file_descriptor.h"
#include "core/status.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace wrenfold {

class WalkStack {
public:
    // How many folders on the way stay open at most.
    static constexpr std::size_t heldFolders = 16;

    // Starts at bottom, borrowed; isRoot says whether it is the drive's root.
    WalkStack(int bottom, bool isRoot) : bottom_(bottom), bottomIsRoot_(isRoot) {}

    // The newest folder, and whether it is open for reading from its start.
    int folder() const { return levels_.empty() ? bottom_ : levels_.back().fd.get(); }
    bool folderIsReadable() const { return !levels_.empty() && levels_.back().readable; }
    bool atBottom() const { return levels_.empty(); }
    int bottom() const { return bottom_; }
    // True when the newest folder is the drive's root.
    bool atRoot() const { return levels_.empty() ? bottomIsRoot_ : levels_.back().isRoot; }
    // True when the drive's root is among the folders of the way.
    bool holdsRoot() const;
    // How many folders the walk went into from the bottom.
    std::size_t depth() const { return levels_.size(); }

    // Goes on into folder, opened as name in the newest folder.
    void push(FileDescriptor folder, std::string_view name, bool readable, bool isRoot);
    // Goes back to the folder before the newest; fails where an older folder
    // cannot be opened again by its names.
    Status pop();
    // Starts again at bottom, borrowed or owned, as an absolute link does.
    void restartAt(int bottom, bool isRoot);
    void restartAt(FileDescriptor bottom, bool isRoot);
    // Makes the drive's root, which the way holds, its bottom: the folders
    // before it are no longer part of the way.
    Status rebaseAtRoot();

    // Closes the oldest folder still held but the newest, to be opened again
    // by its names should the walk come back to it: false when none is left
    // to let go of.
    bool letGoOfOldest();

    // The newest folder as a descriptor of the caller's own.
    FileDescriptor take();

private:
    struct Level {
        std::string name;
        FileDescriptor fd;  // closed once heldFolders newer ones are held, or let go of
        bool readable;
        bool isRoot;
    };

    // Opens the levels up to and including level again where they were let go of.
    Status reopenUpTo(std::size_t level);

    FileDescriptor ownedBottom_;
    int bottom_;
    bool bottomIsRoot_;
    std::vector<Level> levels_;
};

}  // namespace wrenfold
