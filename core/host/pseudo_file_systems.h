// Tells the files of pseudo file systems such as /proc and /sys, whose sizes
// say nothing of their content and whose opening may act, by the file system
// of a descriptor.
#pragma once

#include "core/status.h"

#include <sys/types.h>

#include <array>
#include <cstddef>

namespace wrenfold {

// Looks at each device's file system once, for the last few devices: a run
// keeps to its drive and its output directory, and some to a few drives more.
class PseudoFileSystems {
public:
    // Sets isPseudo for the file open as file (O_PATH will do), on device.
    Status check(int file, dev_t device, bool& isPseudo);

private:
    struct Checked {
        dev_t device;
        bool isPseudo;
    };
    std::array<Checked, 4> checked_{};
    std::size_t count_ = 0;
    std::size_t next_ = 0;  // the one to look at anew in place of another
};

}  // namespace wrenfold
