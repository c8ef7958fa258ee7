// Opens what a path names below a drive's root when the letter case of its
// names is ignored, as Windows ignores it. Folder by folder from the root,
// each name opened from its folder's descriptor; what was found on the way is
// kept for the paths after it while the kernel reports those folders
// unchanged, so that an entry costs the same at any depth or folder size.
#pragma once

#include "core/file_descriptor.h"
#include "find/folder_listings.h"
#include "host/folder_watch.h"

#include <cstddef>
#include <cstdint>
#include <list>
#include <string>
#include <string_view>
#include <vector>

namespace wrenfold {

class LetterCaseMatcher {
public:
    // Opens path below root (names separated by "/", no "." or ".."), as
    // walkInsideRoot does, with each name as found: a name that exists as
    // written stays as written, any other becomes the first in byte order
    // of the same upper-case form in its folder. Links found on the way are
    // resolved inside root the same way. NotFound when a name has no match.
    Status open(int root, std::string_view path, int flags, bool followLast, FileDescriptor& opened);

    // True when path (as open takes it) is known to name nothing as
    // written: its folders were found before, one of them only by ignoring
    // case, and none on the way has changed since.
    bool knownMissingAsWritten(std::string_view path);

private:
    // A folder found for a path of folders, held open with the watch numbers
    // of every folder a name on the way was looked up in, and its own once
    // a name has been looked up in it (else -1).
    struct FoundFolder {
        std::string spelled;
        FileDescriptor folder;
        std::vector<int> decidedIn;
        bool caseIgnored;  // a name on the way was not there as written
        int watchNumber = -1;
    };
    class Walk;

    void applyChanges();
    // The folder found for the path of folders spelled, or for the longest
    // of its leading folders that has one; null when none has.
    FoundFolder* foundFolder(std::string_view spelled);
    FoundFolder& keepFoundFolder(std::string_view spelled, FileDescriptor folder, std::vector<int> decidedIn,
                                 bool caseIgnored);

    FolderWatch watch_;
    FolderListings listings_;
    std::list<FoundFolder> foundFolders_;  // most recently used first
};

}  // namespace wrenfold
