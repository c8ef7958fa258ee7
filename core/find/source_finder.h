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
#include "text/name_shape.h"

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace wrenfold {

// Tries the spellings of an entry one after the other: first each exactly
// (its bytes as they stand; then, unless they are UTF-8, decoded from each
// code page: those of the user's locale, then the page that named a file
// last, then the rest), so that a file found as written costs no
// look of its own; then each again with its letter case ignored. The first
// that names something is the source, or the entry's failure. A spelling
// that what is kept of the drive's folders shows to name nothing is passed
// over without a look, and one that reads as another did is not tried again.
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

    // Where the file a FileEntry line names is likely to be found, for a
    // look ahead of the run, from the log's rules and what is kept of the
    // drive's folders, without asking the kernel: below the root, and the
    // name its copy takes. False where what is kept shows that it names
    // nothing.
    struct PlaceAhead {
        std::string belowRoot;
        std::string copyName;
    };
    bool placeAhead(std::string_view line, PlaceAhead& place);

    // Where the entry find was given last was looked for, told for a user:
    // the host path of the spelling found, or of the one that came
    // furthest; for an entry not found, the first folder on its way that is
    // not there. Looks the way up again: for a user who asked, not for every
    // entry that failed.
    struct LookedFor {
        std::string path;
        std::string missingFolder;
    };
    LookedFor lookedFor(bool found);
    // Whether a link on the way of a spelling of the entry find was given
    // last, found nowhere, leads out of the drive. Asks the kernel only for
    // a spelling that what is kept does not already show to be missing.
    bool ledOutOfTheDrive();

private:
    // One spelling of an entry: where it lies on this host, the page it was
    // read in (none for its bytes as they stand), and what is known of it.
    struct Spelling {
        HostEntry onHost;
        std::optional<CodePage> page;
        LetterCaseMatcher::Known known = LetterCaseMatcher::Known::Unknown;
    };

    // Which pages may read the entry as a name that is there.
    class PagesToTry {
    public:
        explicit PagesToTry(SourceFinder& finder) : finder_(finder) {}
        // False where what is kept shows that page reads it as nothing there.
        bool mayNameAFile(CodePage page) const;

    private:
        friend class SourceFinder;
        SourceFinder& finder_;
        std::string_view rest_;  // from the first name that pages read differently
        std::string folders_;    // the folder below the root that the names before it lead to
        bool passesOver_ = false;
        bool none_ = false;                 // that folder is not there
        std::array<bool, 3> shapeThere_{};  // by HighBytes
    };
    PagesToTry pagesToTry(std::string_view entry);

    // Adds the spelling of the line read in page: false when there is none,
    // or one already reads so.
    bool addSpelling(std::string_view spelledLine, std::optional<CodePage> page);
    bool addDecodedSpelling(std::string_view entry, CodePage page);
    // Tries the spelling at index: true when the search ends with it, as ended says.
    bool triedToTheEnd(std::size_t index, bool ignoringCase, Source& source, Status& ended);
    // Finds one spelling, the path below the root, exactly or ignoring case.
    Status findSpelling(const std::string& path, bool ignoringCase, bool followLast, Handle& found);
    Status openFound(const std::string& path, bool ignoringCase, Handle entry, Source& source);

    DriveRoot& drive_;
    std::string logPath_;
    std::string outputDir_;
    CodePageDecoder decoder_;
    std::array<CodePage, codePageCount> codePages_;  // in the order to try them
    std::size_t localePages_ = 0;                    // how many of them are the locale's
    // The page whose spelling named the last source found by one: logs keep to one.
    std::optional<CodePage> lastPage_;
    LetterCaseMatcher matcher_;
    std::array<Spelling, 1 + codePageCount> spellings_;
    std::size_t spellingCount_ = 0;
    std::size_t foundSpelling_ = 0;  // of the source found last
    std::string driveRoot_;          // the root as a host path, once asked for
    std::string decodedLine_;        // the line, read in a code page
    HostEntry ahead_;                // the entry looked at ahead of the run
    std::string shape_;
};

}  // namespace wrenfold
