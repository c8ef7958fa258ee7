// Finds a name in a folder ignoring letter case. What is read of a folder is
// kept for the entries after it while the folder's watch reports no change,
// so that a log of many entries in a few folders reads each folder once, not
// once per entry, however large the folder is.
#pragma once

#include "core/status.h"
#include "host/folder_watch.h"
#include "text/upper_case.h"

#include <cstddef>
#include <list>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

namespace wrenfold {

class FolderListings {
public:
    // Listings of folders not in use are kept up to this many, and up to
    // this many bytes, the least recently used dropped first; the one in use
    // is kept whole. A listing takes each name's bytes and 9 bytes more (17
    // at most while its index grows).
    static constexpr std::size_t mostKept = 256;
    static constexpr std::size_t keptBytesBeside = 32 * 1024 * 1024;

    // Each listing kept holds its folder's watch in watch.
    explicit FolderListings(FolderWatch& watch);
    // Drops the least recently used listing but the one in use; false when
    // there is no other.
    bool dropLeastRecent();
    ~FolderListings();
    FolderListings(const FolderListings&) = delete;
    FolderListings& operator=(const FolderListings&) = delete;

    // True when the names of the folder watched as watchNumber are kept.
    bool isKept(int watchNumber) const;

    // Puts in found the name in the folder open as folder that name stands
    // for, ignoring letter case: name itself when the folder holds it as
    // written, else the first in byte order whose upper-case form equals
    // name's; empty when there is none. Valid until the next call. The folder
    // is read from folder itself when readableFromStart, else opened again
    // from it (O_PATH will do). What is read is kept only when the folder is
    // watched, as watched says; it was watched before it is read, so no
    // change goes unseen.
    Status find(int folder, bool readableFromStart, const WatchHold& watched, std::string_view name,
                std::string_view& found);

    // False when the names of the folder watched as watchNumber are kept and
    // none of them has the upper-case form form (as UpperCase forms it).
    bool mayHoldForm(int watchNumber, std::string_view form);

    // False when the names of the folder watched as watchNumber are kept and
    // none of them has the shape shape (NameShape); the shapes of a folder's
    // names are made at the first such question, 4 bytes a name.
    bool mayHoldShape(int watchNumber, std::string_view shape);

    // Drops what is kept of the folder with this watch number, or of every
    // folder for -1: it has changed.
    void changed(int watchNumber);

private:
    struct Listing;
    using Kept = std::list<Listing>;  // most recently used first

    // Reads the folder into a listing, kept when it is watched.
    Status read(int folder, bool readableFromStart, const WatchHold& watched, const Listing*& listing);
    void dropLeastRecentBeside(const Listing& inUse);
    void drop(Kept::iterator listing);

    FolderWatch& watch_;
    UpperCase upperCase_;
    Kept kept_;
    std::unordered_map<int, Kept::iterator> byWatch_;
    std::size_t keptBytes_ = 0;
    std::unique_ptr<char[]> readBuffer_;  // allocated at the first reading
    std::unique_ptr<Listing> unkept_;     // a listing read but not kept
    std::string nameForm_;                // upper-case form of the name looked for
    std::string candidateForm_;           // of a name in the folder
    std::string candidateShape_;
};

}  // namespace wrenfold
