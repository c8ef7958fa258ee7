// Finds and opens on this host the file that a log entry names, inside the
// log's drive. A Windows tool wrote the entry: its names may be in a code
// page and in any letter case.
#pragma once

#include "core/status.h"
#include "find/letter_case_matcher.h"
#include "host/drive_root.h"
#include "host/handle.h"
#include "host/host_path.h"
#include "source/source.h"
#include "text/code_page.h"

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace wrenfold {

// Tries the spellings of an entry one after the other: first each exactly
// (its bytes as they stand; then, unless they are UTF-8, decoded from each
// code page, those of the user's locale first), so that a file found as written
// costs no look of its own; then each again with its letter case ignored.
// The first that names something is the source, or the entry's failure.
class SourceFinder {
public:
    // drive is the drive's root, borrowed. logPath and outputDir are the
    // texts the log's rules build each entry's paths from: the two paths as
    // typed, but "/" for a log given by a host path, whose entries lie below
    // the root of its file system.
    SourceFinder(DriveRoot& drive, std::string logPath, std::string outputDir);

    // Opens the source of a FileEntry line into source. NotFound when no
    // spelling names anything.
    Status find(std::string_view line, Source& source);

private:
    // Finds one spelling, the path below the root, exactly or ignoring case.
    Status findSpelling(const std::string& path, bool ignoringCase, bool followLast, Handle& found);
    Status openFound(const std::string& path, bool ignoringCase, Handle entry, Source& source);

    DriveRoot& drive_;
    std::string logPath_;
    std::string outputDir_;
    CodePageDecoder decoder_;
    std::array<CodePage, codePageCount> codePages_;  // in the order to try them
    LetterCaseMatcher matcher_;
    std::array<HostEntry, 1 + codePageCount> spellings_;
    std::string decodedLine_;  // the line, read in a code page
};

}  // namespace wrenfold
