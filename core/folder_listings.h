// Finds a name in a folder ignoring letter case. The listings of the last
// folders searched are kept, so that a log of many entries in a few folders
// reads each folder once, not once per entry.
#pragma once

#include "upper_case.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace wrenfold {

class FolderListings {
public:
    FolderListings();
    ~FolderListings();
    FolderListings(const FolderListings&) = delete;
    FolderListings& operator=(const FolderListings&) = delete;

    enum class Outcome {
        Found,
        NoSuchName,     // the folder holds no name of that upper-case form, or is no folder
        FolderMissing,  // the folder's path names nothing
        Failed,         // the folder could not be looked at or read
    };
    struct Lookup {
        Outcome outcome;
        std::string_view name = {};  // when Found: valid until the next call
        int errorNumber = 0;         // when Failed: why
    };

    // The name in the folder at folderPath that name stands for: name itself
    // when the folder holds it as written, else the first in byte order whose
    // upper-case form equals name's.
    Lookup find(const std::string& folderPath, std::string_view name);

    // True when the listing kept for the folder at folderPath still
    // describes it: what was found there then would be found again.
    bool isUnchanged(const std::string& folderPath);

    // Drops the listing of the folder with this identity, which the run has
    // just changed: a file system that keeps no times for folders, or keeps
    // them coarser than they look, would not show that.
    void forget(dev_t device, ino_t inode);

private:
    struct Listing;

    // The listing kept for the folder, or null when there is none that can
    // still be trusted.
    const Listing* keptListing(const std::string& folderPath, const struct statx& folder);
    // Reads the folder, keeping its listing when it may be trusted later
    // and fits, and finds name in it.
    Lookup readAndFind(const std::string& folderPath, const struct statx& folder, std::string_view name);
    void keep(Listing listing);

    UpperCase upperCase_;
    std::vector<Listing> kept_;
    std::size_t keptBytes_ = 0;
    std::uint64_t uses_ = 0;
    std::unique_ptr<char[]> readBuffer_;  // allocated at the first reading
    std::string nameForm_;                // upper-case form of the name looked for
    std::string candidateForm_;           // of a name in the folder
    std::string found_;                   // the name found while reading
};

}  // namespace wrenfold
