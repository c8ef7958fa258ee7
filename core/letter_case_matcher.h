// Finds what a path names on this host when the letter case of its names is
// ignored, as Windows ignores it. What it reads of folders is kept for the
// paths after it, and trusted only while those folders are unchanged.
#pragma once

#include "folder_listings.h"

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace wrenfold {

class LetterCaseMatcher {
public:
    enum class Outcome {
        Found,
        NamesNothing,
        Failed,  // a folder on the way could not be looked at or read
    };

    // Rewrites path, when Found, with each name after its first rootLength
    // bytes as found: a name that exists as written stays as written, any
    // other becomes the first in byte order of the same upper-case form in
    // its folder. "", "." and ".." stay as they are, and so does a name that
    // the root only begins.
    Outcome match(std::string& path, std::size_t rootLength);

    // Drops what is kept of the folder with this identity, which the run has
    // just changed.
    void forget(dev_t device, ino_t inode) { listings_.forget(device, inode); }

private:
    // A folder found ignoring letter case: its path as spelled, as found,
    // and the folders whose listings found each name on the way.
    struct FoundFolder {
        std::string spelled;
        std::string found;
        std::vector<std::string> decidedIn;
        std::uint64_t lastUse = 0;
    };

    // match from the folder found before for the same spelling, while all
    // that found it is unchanged; nothing when there is none such.
    std::optional<Outcome> matchInFoundFolder(std::string& path, std::size_t last);
    // match one folder after the other from the deepest one that exists as
    // written.
    Outcome matchFolderByFolder(std::string& path, std::ptrdiff_t last);
    void rememberFoundFolder();
    std::string_view component(const std::string& path, std::size_t at) const;

    FolderListings listings_;
    std::vector<FoundFolder> foundFolders_;
    std::uint64_t uses_ = 0;
    std::vector<std::pair<std::size_t, std::size_t>> components_;  // offset and length in the path
    std::string folder_;
    std::string spelledFolder_;
    std::vector<std::string> decidedIn_;
};

}  // namespace wrenfold
