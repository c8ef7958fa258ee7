// Finds a name in a folder ignoring letter case. What is read of a folder is
// kept for the entries after it while the folder's watch reports no change,
// so that a log of many entries in a few folders reads each folder once, not
// once per entry, however large the folder is.
#pragma once

#include "core/status.h"
#include "find/lru_cache.h"
#include "host/folder_watch.h"
#include "text/upper_case.h"

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace wrenfold {

class FolderListings {
public:
    // Listings are kept up to one a watch, and of folders not in use up to
    // this many bytes beside the one in use, which is kept whole, the least
    // recently used dropped first. A listing takes each name's bytes and 9
    // bytes more, and 4 more once shapes were asked of it.
    static constexpr std::size_t mostKept = FolderWatch::mostWatches;
    static constexpr std::size_t keptBytesBeside = 32 * 1024 * 1024;

    // Each listing kept holds its folder's watch in watch.
    explicit FolderListings(FolderWatch& watch);
    ~FolderListings();
    FolderListings(const FolderListings&) = delete;
    FolderListings& operator=(const FolderListings&) = delete;

    // True when the names of the folder watched as watchNumber are kept.
    bool isKept(int watchNumber) const;
    // How many listings are kept.
    std::size_t keptCount() const { return kept_.size(); }

    // Puts in found the name in the folder open as folder that name stands
    // for, ignoring letter case: name itself when the folder holds it as
    // written, else the first in byte order whose upper-case form equals
    // name's; empty when there is none. Valid until the next call. The folder
    // is read from folder itself when readableFromStart, else opened again
    // from it (O_PATH will do). What is read is kept only when the folder is
    // watched, as watched says; it was watched before it is read, so no
    // change goes unseen. A folder whose names cannot all be read is kept
    // by none of them.
    Status find(int folder, bool readableFromStart, const WatchHold& watched, std::string_view name,
                std::string_view& found);

    // False when the names of the folder watched as watchNumber are kept and
    // none of them has the upper-case form form (as UpperCase forms it).
    bool mayHoldForm(int watchNumber, std::string_view form);
    // False when they are kept and none has the shape shape (NameShape).
    bool mayHoldShape(int watchNumber, std::string_view shape);

    // Drops what is kept of the folder with this watch number: it has changed.
    void changed(int watchNumber);
    void dropAll();
    // Drops the least recently used listing but the one in use; false when
    // there is no other.
    bool dropLeastRecent();

private:
    struct Listing;

    // Reads the folder into a listing, kept when it is watched.
    Status read(int folder, bool readableFromStart, const WatchHold& watched, const Listing*& listing);
    void dropUntilWithinBytes(const Listing& inUse);
    // The kept listing of the folder watched as watchNumber, made the most recently used; null for none.
    Listing* use(int watchNumber);

    FolderWatch& watch_;
    UpperCase upperCase_;
    LruCache<int, std::unique_ptr<Listing>> kept_;
    std::size_t keptBytes_ = 0;
    std::unique_ptr<char[]> readBuffer_;  // allocated at the first reading
    std::unique_ptr<Listing> unkept_;     // a listing read but not kept
    std::string nameForm_;                // upper-case form of the name looked for
    std::string candidateForm_;           // of a name in the folder
    std::string candidateShape_;
};

}  // namespace wrenfold
