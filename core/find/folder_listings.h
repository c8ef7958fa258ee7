// Finds a name in a folder ignoring letter case. What is read of folders is
// kept for the entries after it, for as long as the folder is watched and
// unchanged, so that a log of many entries in a few folders reads each
// folder once, not once per entry, however large the folder is.
#pragma once

#include "core/status.h"
#include "text/upper_case.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

namespace wrenfold {

class FolderListings {
public:
    // Listings of folders not in use are kept up to this many bytes, the
    // least recently used dropped first; the one in use is kept whole.
    static constexpr std::size_t keptBytesBeside = 32 * 1024 * 1024;

    FolderListings();
    ~FolderListings();
    FolderListings(const FolderListings&) = delete;
    FolderListings& operator=(const FolderListings&) = delete;

    // Puts in found the name in the folder open as folder that name stands
    // for, ignoring letter case: the first in byte order whose upper-case form
    // equals name's, or name itself when the folder holds it as written;
    // empty when there is none. Valid until the next call. The folder is read from folder itself when
    // readableFromStart, else opened again from it (O_PATH will do). What is
    // read is kept only when the folder is watched, as watchNumber (else -1)
    // says; it was watched before it is read, so no change goes unseen.
    Status find(int folder, bool readableFromStart, int watchNumber, std::string_view name, std::string_view& found);

    // Drops what is kept of the folder with this watch number, or of every
    // folder for -1: it has changed.
    void changed(int watchNumber);

private:
    struct Listing;
    struct Identity {
        dev_t device;
        ino_t inode;
        bool operator==(const Identity&) const = default;
    };
    struct IdentityHash {
        std::size_t operator()(const Identity& identity) const noexcept;
    };
    using Kept = std::list<Listing>;  // most recently used first

    // Reads the folder into a listing, kept when it is watched.
    Status read(int folder, bool readableFromStart, int watchNumber, const struct stat& status,
                const Listing*& listing);
    void dropLeastRecentBeside(const Listing& inUse);
    void drop(Kept::iterator listing);

    UpperCase upperCase_;
    Kept kept_;
    std::unordered_map<Identity, Kept::iterator, IdentityHash> byIdentity_;
    std::size_t keptBytes_ = 0;
    std::unique_ptr<char[]> readBuffer_;  // allocated at the first reading
    std::unique_ptr<Listing> unkept_;     // a listing read but not kept
    std::string nameForm_;                // upper-case form of the name looked for
    std::string candidateForm_;           // of a name in the folder
};

}  // namespace wrenfold
