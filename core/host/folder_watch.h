// Tells when folders change, through the kernel's inotify, and when the
// mount table does, so that what was read of folders may be kept for as long
// as they stay as they were, whatever their file systems keep of times: a
// file system mounted over a folder, or unmounted from it, changes what the
// folder shows without any change in it. A watch lasts while something holds
// it, and there are never more than mostWatches at once.
#pragma once

#include "core/file_descriptor.h"

#include <cstddef>
#include <memory>
#include <unordered_map>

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

class FolderWatch {
public:
    // Enough for the folders of the longest path (a path of 4,096 bytes holds
    // at most 2,048), and 256 more.
    static constexpr std::size_t mostWatches = 2304;

    // Watches nothing, and every watch fails, where inotify or the mount
    // table (/proc/self/mountinfo) is not to be had: nothing read of a folder
    // may then be kept from one look to the next.
    FolderWatch();
    ~FolderWatch();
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
    // How many watches are held.
    std::size_t count() const { return holds_.size(); }
    // Ends every watch at once, as closing inotify does, for an owner about
    // to let go of all it holds: each hold then lets go without a call.
    void endAll();

    // Calls onChange(watch number) for each change reported since the last
    // call, and onChange(-1) when every folder must count as changed: the
    // kernel lost count of changes, or the mount table changed.
    template <typename OnChange>
    void changes(OnChange onChange);

private:
    friend class WatchHold;
    // Lets go of one hold of the watch; the last one ends it.
    void release(int watchNumber);
    // True when changes may be waiting: they are read only then.
    bool mayHaveChanges(bool& mountsChanged);
    // The next change in buffer_, or false when none is waiting; -1 in
    // watchNumber when changes were lost.
    bool nextChange(int& watchNumber);

    class Notices;

    FileDescriptor inotify_;
    FileDescriptor mountTable_;
    // Where io_uring may, the kernel posts a notice in memory whenever
    // either has news, so that finding none takes no call.
    std::unique_ptr<Notices> notices_;
    std::unordered_map<int, unsigned> holds_;  // by watch number
    alignas(8) char buffer_[4096];
    std::size_t buffered_ = 0;
    std::size_t at_ = 0;
};

template <typename OnChange>
void FolderWatch::changes(OnChange onChange)
{
    bool mountsChanged = false;
    if (!mayHaveChanges(mountsChanged))
        return;
    int watchNumber = 0;
    while (nextChange(watchNumber))
        onChange(watchNumber);
    if (mountsChanged)
        onChange(-1);
}

}  // namespace wrenfold
