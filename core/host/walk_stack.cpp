/*
 * Keeps a walk's folders as a stack of names and descriptors over a bottom folder. push closes the
 * folder that falls out of the newest sixteen, and pop opens it again by name, so a level keeps
 * its name after its descriptor is closed. pop needs at least one level to remove.
 */
#include "host/walk_stack.h"

#include <fcntl.h>

#include <cerrno>

namespace wrenfold {

std::string WalkStack::namesPast(std::size_t depth) const
{
    std::string names;
    for (std::size_t level = depth; level < levels_.size(); ++level) {
        if (!names.empty())
            names += '/';
        names += levels_[level].name;
    }
    return names;
}

void WalkStack::push(FileDescriptor folder, std::string_view name, bool readable)
{
    levels_.push_back({std::string(name), std::move(folder), readable});
    // With 17 levels, the one at index 17 - 1 - 16 = 0 is closed.
    if (levels_.size() > heldFolders)
        levels_[levels_.size() - 1 - heldFolders].fd = FileDescriptor();
}

int WalkStack::pop()
{
    levels_.pop_back();
    // The oldest held folder may have been let go: it is opened again from
    // the bottom, name by name, letting go of each folder older than it.
    int parent = bottom_;
    for (std::size_t level = 0; level < levels_.size() && !levels_[level].fd.isOpen(); ++level) {
        FileDescriptor folder(
            ::openat(parent, levels_[level].name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!folder.isOpen())
            return errno;
        // The older folder was the parent for this openat, so it can be closed only now.
        if (level > 0 && !isHeld(level - 1))
            levels_[level - 1].fd = FileDescriptor();
        levels_[level].fd = std::move(folder);
        // An O_PATH descriptor cannot be used to read the folder's entries.
        levels_[level].readable = false;
        parent = levels_[level].fd.get();
    }
    return 0;
}

void WalkStack::restartAt(int bottom)
{
    levels_.clear();
    bottom_ = bottom;
    ownedBottom_ = FileDescriptor();
}

void WalkStack::restartAt(FileDescriptor bottom)
{
    levels_.clear();
    ownedBottom_ = std::move(bottom);
    bottom_ = ownedBottom_.get();
}

FileDescriptor WalkStack::take()
{
    if (!levels_.empty())
        return std::move(levels_.back().fd);
    // The bottom may be borrowed, so the caller gets a duplicate to close.
    return FileDescriptor(::fcntl(bottom_, F_DUPFD_CLOEXEC, 0));
}

}  // namespace wrenfold
