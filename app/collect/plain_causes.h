// The plain causes that may keep a log's entries from being copied, told
// from what the run saw at its start and from the two paths as typed.
#pragma once

#include "core/run_observer.h"

#include <string>
#include <string_view>
#include <vector>

namespace wrenfold::collect {

// What a run's start showed, kept past the observer's call.
struct StartSeen {
    std::string driveRoot;
    bool outputFolderOpened = false;
    bool lineEndsAreLineFeedsAlone = false;  // an LF and no CR in the log's start
    bool utf16OrByteOrderMark = false;

    static StartSeen of(const RunStart& start);
};

// One short sentence for each cause that applies, in a fixed order: the
// output folder, the log's line ends, its encoding, a drive letter in the
// log path, and a log in an ordinary folder of the host.
std::vector<std::string> plainCauses(const StartSeen& start, std::string_view logPath);

}  // namespace wrenfold::collect
