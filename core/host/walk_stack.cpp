/*
 * Keeps the walk's way as a stack of named levels over a bottom descriptor, with a level's
 * descriptor closed when it grows old or descriptors run short. Going back reopens such a level
 * from the nearest open one beneath it, by the stored names. Restarting or rebasing replaces the
 * bottom and drops levels, so descriptor numbers read earlier may no longer be open.
 */
#include "host/walk_stack.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>

namespace wrenfold {

bool WalkStack::holdsRoot() const
{
    return bottomIsRoot_ ||
           std::any_of(levels_.begin(), levels_.end(), [](const Level& level) { return level.isRoot; });
}

void WalkStack::push(FileDescriptor folder, std::string_view name, bool readable, bool isRoot)
{
    levels_.push_back({std::string(name), std::move(folder), readable, isRoot});
    // With 17 levels, index 17 - 1 - 16 = 0 is closed, leaving the newest 16.
    if (levels_.size() > heldFolders)
        levels_[levels_.size() - 1 - heldFolders].fd = FileDescriptor();
}

Status WalkStack::pop()
{
    levels_.pop_back();
    if (levels_.empty())
        return {};
    return reopenUpTo(levels_.size() - 1);
}

Status WalkStack::reopenUpTo(std::size_t level)
{
    if (levels_[level].fd.isOpen())
        return {};
    // From the newest folder still open below it, or the bottom, name by name.
    std::size_t from = level;
    while (from > 0 && !levels_[from - 1].fd.isOpen())
        --from;
    int parent = from == 0 ? bottom_ : levels_[from - 1].fd.get();
    for (std::size_t at = from; at <= level; ++at) {
        FileDescriptor folder(
            ::openat(parent, levels_[at].name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!folder.isOpen())
            return Status::fromErrno("open a folder of the way again", errno);
        // The ones before it stay open only among the newest, as push leaves them.
        if (at > from && at - 1 + heldFolders < levels_.size())
            levels_[at - 1].fd = FileDescriptor();
        levels_[at].fd = std::move(folder);
        // Reopened with O_PATH, so it can't be listed, whatever it was before.
        levels_[at].readable = false;
        parent = levels_[at].fd.get();
    }
    return {};
}

void WalkStack::restartAt(int bottom, bool isRoot)
{
    levels_.clear();
    ownedBottom_ = FileDescriptor();
    bottom_ = bottom;
    bottomIsRoot_ = isRoot;
}

void WalkStack::restartAt(FileDescriptor bottom, bool isRoot)
{
    levels_.clear();
    ownedBottom_ = std::move(bottom);
    bottom_ = ownedBottom_.get();
    bottomIsRoot_ = isRoot;
}

Status WalkStack::rebaseAtRoot()
{
    if (bottomIsRoot_)
        return {};
    const auto root = std::find_if(levels_.rbegin(), levels_.rend(), [](const Level& level) { return level.isRoot; });
    if (root == levels_.rend())
        return Status::failed("find the drive's root on the way", ENOENT);
    // Turns the reverse position into an index: the root third of five gives 3 - 1 = 2.
    const std::size_t level = static_cast<std::size_t>(levels_.rend() - root) - 1;
    if (const Status reopened = reopenUpTo(level); !reopened.ok())
        return reopened;
    // The levels after the root keep their names; the ones before it go.
    FileDescriptor newBottom = std::move(levels_[level].fd);
    levels_.erase(levels_.begin(), levels_.begin() + static_cast<std::ptrdiff_t>(level) + 1);
    // The old bottom may be closed here, so this follows the reopening, which can start from it.
    ownedBottom_ = std::move(newBottom);
    bottom_ = ownedBottom_.get();
    bottomIsRoot_ = true;
    return {};
}

bool WalkStack::letGoOfOldest()
{
    // The newest is skipped because the next name is opened in it.
    for (std::size_t level = 0; level + 1 < levels_.size(); ++level) {
        if (levels_[level].fd.isOpen()) {
            levels_[level].fd = FileDescriptor();
            return true;
        }
    }
    return false;
}

FileDescriptor WalkStack::take()
{
    // This leaves the newest level without a descriptor, so the way must end or restart
    // afterwards.
    if (!levels_.empty())
        return std::move(levels_.back().fd);
    return FileDescriptor(::fcntl(bottom_, F_DUPFD_CLOEXEC, 0));
}

}  // namespace wrenfold
