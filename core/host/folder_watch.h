// Tells when folders below a drive's root change, through the kernel's
// inotify, and when mounts there do, so that what was read of folders may be
// kept for as long as they stay as they were, whatever their file systems
// keep of times: a file system mounted over a folder, or unmounted from it,
// changes what the folder shows without any change in it. Mounts elsewhere
// on the machine change nothing. A watch lasts while something holds it, and
// there are never more than mostWatches at once.
#pragma once

#include "core/file_descriptor.h"
#include "host/mounts.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace wrenfold {

class FolderWatch;

// One hold of a folder's watch: the watch lasts while some hold of it does.
class WatchHold {
public:
    // Holds nothing.
    WatchHold() = default;
    WatchHold(WatchHold&& other) noexcept;
    WatchHold& operator=(WatchHold&& other) noexcept;
    WatchHold(const WatchHold&) = delete;
    WatchHold& operator=(const WatchHold&) = delete;
    ~WatchHold() { reset(); }

    // The watch number held, or -1 for none.
    int number() const { return number_; }
    bool isHeld() const { return number_ >= 0; }

private:
    friend class FolderWatch;
    WatchHold(FolderWatch& watch, int number) : watch_(&watch), number_(number) {}
    void reset();

    FolderWatch* watch_ = nullptr;
    int number_ = -1;
};

// Holds of the watches of several folders at once, as compact as their
// numbers: each watch lasts while some hold of it does.
class WatchHolds {
public:
    WatchHolds() = default;
    WatchHolds(WatchHolds&& other) noexcept;
    WatchHolds& operator=(WatchHolds&& other) noexcept;
    WatchHolds(const WatchHolds&) = delete;
    WatchHolds& operator=(const WatchHolds&) = delete;
    ~WatchHolds() { reset(); }

    bool contains(int watchNumber) const;
    std::size_t size() const { return numbers_.size(); }

private:
    friend class FolderWatch;
    void reset();

    FolderWatch* watch_ = nullptr;
    std::vector<int> numbers_;
};

class FolderWatch {
public:
    // Enough for the folders of the longest path (a path of 4,096 bytes holds
    // at most 2,048), and 256 more.
    static constexpr std::size_t mostWatches = 2304;

    // How a change of the mount table is looked into: by the kernel's
    // listing of the mounts below the drive's, where it has one and few
    // mounts lie below the drive's, else by reading the whole table.
    enum class MountReading { ListingWherePossible, WholeTable };

    // Watches folders below the drive's root open as root, borrowed. Watches
    // nothing, and every watch fails, where inotify or the mount table
    // (/proc/self/mountinfo) is not to be had: nothing read of a folder may
    // then be kept from one look to the next.
    explicit FolderWatch(int root, MountReading reading = MountReading::ListingWherePossible);
    FolderWatch(const FolderWatch&) = delete;
    FolderWatch& operator=(const FolderWatch&) = delete;

    // Holds a watch of the folder open as folder (O_PATH will do) for names
    // that come, go or move, and for the folder itself going or moving. Its
    // watch number is the same for the same folder; it holds none where the
    // kernel refuses (its limit of watches is reached) or mostWatches are
    // held already.
    WatchHold watch(int folder);
    // One more hold of a watch held already, without asking the kernel.
    WatchHold hold(const WatchHold& held);
    // One more hold of each watch holds holds, in a set of holds of its own.
    WatchHolds holdAgain(const WatchHolds& holds);
    // Adds to holds one more hold of the watch held holds, where it holds one.
    void addHold(WatchHolds& holds, const WatchHold& held);
    // How many watches are held, and whether watches more may be.
    std::size_t count() const { return holds_.size(); }
    bool hasRoomFor(std::size_t watches) const { return holds_.size() + watches <= mostWatches; }
    // Ends every watch at once, as closing inotify does, for an owner about
    // to let go of all it holds: each hold then lets go without a call.
    void endAll();

    // Where the drive's root lies, as the mount table writes paths; empty
    // where that cannot be told.
    const std::string& rootPath() const { return rootPath_; }

    // Reports what changed since the last call: onFolder(watch number) for
    // each folder; onMount(mount point, as rootPath writes paths) for each
    // mount at or below the root that came, went or changed; and
    // onEverything() where all that is kept may be touched: the drive's own
    // mount changed, the kernel lost count of changes, or the mount table
    // cannot tell. One poll when nothing changed, and none while no watch is
    // held, when nothing kept can be touched: a change then is told at the
    // first call with one held, where it still differs from before.
    template <typename OnFolder, typename OnMount, typename OnEverything>
    void changes(OnFolder onFolder, OnMount onMount, OnEverything onEverything);

private:
    friend class WatchHold;
    friend class WatchHolds;
    // Lets go of one hold of the watch; the last one ends it.
    void release(int watchNumber);
    // True when changes may be waiting: they are read only then.
    bool mayHaveChanges(bool& mountsChanged);
    // The next change in buffer_, or false when none is waiting; -1 in
    // watchNumber when changes were lost.
    bool nextChange(int& watchNumber);
    // The mounts at or below the root as they are now, and the drive's own:
    // false where they cannot be told.
    bool readMountsBelowTheRoot(std::vector<MountEntry>& mounts);
    // Puts in changed the mount points that differ from what was read
    // before: false when everything must count as changed.
    bool mountsChangedBelowTheRoot(std::vector<std::string>& changed);

    FileDescriptor inotify_;
    FileDescriptor mountTable_;
    std::string rootPath_;
    std::uint64_t driveMountId_ = 0;   // as the mount table numbers mounts
    std::uint64_t listedDriveId_ = 0;  // the kernel's unique id, to list mounts by
    bool driveMountKnown_ = false;
    bool listsMounts_ = false;
    std::vector<MountEntry> mountsBelow_;      // by mount id
    std::unordered_map<int, unsigned> holds_;  // by watch number
    alignas(8) char buffer_[4096];
    std::size_t buffered_ = 0;
    std::size_t at_ = 0;
};

template <typename OnFolder, typename OnMount, typename OnEverything>
void FolderWatch::changes(OnFolder onFolder, OnMount onMount, OnEverything onEverything)
{
    bool mountsChanged = false;
    if (!mayHaveChanges(mountsChanged))
        return;
    int watchNumber = 0;
    while (nextChange(watchNumber)) {
        if (watchNumber < 0)
            onEverything();
        else
            onFolder(watchNumber);
    }
    if (!mountsChanged)
        return;
    std::vector<std::string> changed;
    if (!mountsChangedBelowTheRoot(changed)) {
        onEverything();
        return;
    }
    for (const std::string& mountPoint : changed)
        onMount(mountPoint);
}

}  // namespace wrenfold
