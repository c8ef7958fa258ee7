// Finds and opens on this host the file that a log entry names, inside the
// log's drive. A Windows tool wrote the entry: its names may be in a code
// page and in any letter case.
#pragma once

#include "copy/copy_result.h"
#include "find/letter_case_matcher.h"
#include "find/source_file.h"
#include "text/code_page.h"

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace wrenfold {

// Tries the spellings of an entry one after the other: first each exactly
// (its bytes as they stand; then, unless they are UTF-8, decoded from
// Windows-1252, then from DOS code page 850), so that a file found as written
// costs no look of its own; then each again with its letter case ignored.
// The first that names something is the source, or the entry's failure.
class SourceFinder {
public:
    // root is the drive's root folder, borrowed; rootText is what the log's
    // rules put before every entry path (its drive root, or "/" for a log
    // given by a host path), which names the copies.
    SourceFinder(int root, std::string rootText);

    // Opens the source of a FileEntry line into source. Copied when it was
    // found and opened; SourceMissing when no spelling names anything.
    CopyResult find(std::string_view line, Source& source);

private:
    // Opens one spelling, the path below the root, exactly or ignoring case.
    int openSpelling(const std::string& path, bool ignoringCase, int flags, bool followLast, FileDescriptor& opened);
    CopyResult openFound(const std::string& path, bool ignoringCase, FileDescriptor entry, Source& source);

    int root_;
    std::string rootText_;
    CodePageDecoder decoder_;
    LetterCaseMatcher matcher_;
    SourceFiles files_;

    std::array<std::string, 1 + fallbackCodePages.size()> spellings_;  // paths below the root
    std::array<std::string, 1 + fallbackCodePages.size()> fileNames_;
};

}  // namespace wrenfold
