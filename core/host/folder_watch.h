// Tells when folders change, through the kernel's inotify, so that what was
// read of them may be kept for as long as they stay as they were, whatever
// their file system keeps of times.
#pragma once

#include "core/file_descriptor.h"

#include <cstddef>
#include <span>

namespace wrenfold {

class FolderWatch {
public:
    // Without inotify or /proc it watches nothing, and every watch fails.
    FolderWatch();

    // Starts watching the folder open as folder (O_PATH will do) for names
    // that come, go or move, and for the folder itself going or moving.
    // Returns its watch number, the same for the same folder, or -1.
    int watch(int folder);

    // Calls onChange(watch number) for each change reported since the last
    // call, and onChange(-1) when the kernel lost count of them.
    template <typename OnChange>
    void changes(OnChange onChange);

private:
    // The next change in buffer_, or false when none is waiting; -1 in
    // watchNumber when changes were lost.
    bool nextChange(int& watchNumber);

    FileDescriptor inotify_;
    alignas(8) char buffer_[4096];
    std::size_t buffered_ = 0;
    std::size_t at_ = 0;
};

template <typename OnChange>
void FolderWatch::changes(OnChange onChange)
{
    int watchNumber = 0;
    while (nextChange(watchNumber))
        onChange(watchNumber);
}

}  // namespace wrenfold
