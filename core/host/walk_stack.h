// The folders a walk came through, newest last, so that ".." goes back to
// the one before instead of opening "..", which a rename could have moved
// out of where the walk may go. Only the newest few are held open; an older
// one is opened again by the names that led to it when a ".." comes back to
// it, so that a deep path takes no more descriptors than a shallow one.
#pragma once

#include "core/file_descriptor.h"
#include "host/folder_walk.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace wrenfold {

class WalkStack {
public:
    // How many folders on the way stay open.
    static constexpr std::size_t heldFolders = 16;

    // Starts at bottom, borrowed.
    explicit WalkStack(int bottom) : bottom_(bottom) {}

    int bottom() const { return bottom_; }
    bool atBottom() const { return levels_.empty(); }
    // The newest folder.
    FolderWalk::Folder folder() const
    {
        return levels_.empty() ? FolderWalk::Folder{bottom_, false}
                               : FolderWalk::Folder{levels_.back().fd.get(), levels_.back().readable};
    }
    // How many folders the walk went into from the bottom.
    std::size_t depth() const { return levels_.size(); }
    // The names of the folders past the first depth ones, joined by "/".
    std::string namesPast(std::size_t depth) const;

    // Goes on into folder, opened as name in the newest folder.
    void push(FileDescriptor folder, std::string_view name, bool readable);
    // Goes back to the folder before the newest: 0, or the errno of opening
    // a folder again by its names.
    int pop();
    // Starts again at bottom, borrowed, or owned, as an absolute link does.
    void restartAt(int bottom);
    void restartAt(FileDescriptor bottom);

    // The newest folder as a descriptor of the caller's own.
    FileDescriptor take();

private:
    // True when the folder at level is among the newest, which stay open.
    bool isHeld(std::size_t level) const { return level + heldFolders >= levels_.size(); }

    struct Level {
        std::string name;
        FileDescriptor fd;  // closed once heldFolders newer ones are held
        bool readable;
    };

    FileDescriptor ownedBottom_;
    int bottom_;
    std::vector<Level> levels_;
};

}  // namespace wrenfold
