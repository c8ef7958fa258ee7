// Where on this host the file named by a log entry lies. A Windows tool wrote
// the entry: its names may be in a code page and in any letter case.
#pragma once

#include "code_page.h"
#include "folder_identity.h"
#include "letter_case_matcher.h"

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace wrenfold {

// Gives, one after the other, the places to try for an entry: first each
// spelling of it exactly (its bytes as they stand; then, unless they are
// UTF-8, decoded from Windows-1252, then from DOS code page 850), so that a
// file found as written costs no look of its own; then each again with its
// letter case ignored, as Windows ignores it, below the root.
class SourceFinder {
public:
    // rootText is what every entry path follows: the log's drive root text,
    // or the host mount point of a host log. Its host path is taken as it
    // is. output is the identity of the run's output directory, when it has one.
    SourceFinder(std::string rootText, std::optional<FolderIdentity> output);

    struct Source {
        const std::string& hostPath;
        // As the entry writes it in this spelling, never as found on disk.
        const std::string& fileName;
    };

    // Starts on the spellings of a FileEntry line.
    void search(std::string_view line);

    // The next place to try, each to be tried only when the one before named
    // nothing. Nothing when no spelling is left, or a folder on the way could
    // not be read, which fails the entry. Valid until the next call.
    std::optional<Source> next();

    // Says that the run has made a copy in its output directory, which may
    // be a source folder too.
    void copiedIntoOutput();

private:
    enum class Phase { Exactly, IgnoringCase, Done };

    std::string rootText_;
    std::size_t rootHostLength_;
    std::optional<FolderIdentity> output_;
    CodePageDecoder decoder_;
    LetterCaseMatcher matcher_;

    std::array<std::string, 1 + fallbackCodePages.size()> spellings_;  // full source texts
    std::size_t spellingCount_ = 0;
    std::size_t spelling_ = 0;
    Phase phase_ = Phase::Done;
    std::string hostPath_;
    std::string fileName_;
};

}  // namespace wrenfold
