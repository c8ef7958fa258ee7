// Opens what a path names below a drive's root when the letter case of its
// names is ignored, as Windows ignores it. Folder by folder from the root,
// each name opened from its folder's descriptor; every folder found on the
// way is kept for the paths after it while the kernel reports it and every
// folder before it unchanged, so that an entry costs the same at any depth or
// folder size, and one that names nothing costs a look in a kept listing.
#pragma once

#include "core/file_descriptor.h"
#include "find/folder_listings.h"
#include "find/lru_cache.h"
#include "host/drive_root.h"
#include "host/folder_watch.h"

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <utility>

namespace wrenfold {

class LetterCaseMatcher : private DescriptorRelief {
public:
    // Of the folders kept, at most this many are held open: the others are
    // opened again, name by name from one held, when a walk goes on from them.
    static constexpr std::size_t mostHeldFolders = 64;
    // Of a way longer than this, only its last folders are kept: each keeps
    // the watches of its whole way, and so the longest way keeps a bounded few.
    static constexpr std::size_t mostKeptOfAWay = 64;

    // drive is borrowed for the matcher's life.
    explicit LetterCaseMatcher(const DriveRoot& drive);
    ~LetterCaseMatcher();
    LetterCaseMatcher(const LetterCaseMatcher&) = delete;
    LetterCaseMatcher& operator=(const LetterCaseMatcher&) = delete;

    // Finds path below the root (names separated by "/", no "." or ".."),
    // as the drive's walk does, with each name as found: a name that exists
    // as written stays as written, any other becomes the first in byte order
    // of the same upper-case form in its folder. Links found on the way are
    // resolved inside the root the same way. NotFound when a name has no
    // match.
    Status find(std::string_view path, bool followLast, Handle& found);

    // Looks for the kernel's news of changes and drops what they touch: once
    // an entry, before the answers from memory below.
    void lookForChanges();

    // What is kept tells of path (as find takes it), without asking the
    // kernel: that it names nothing in any letter case (Missing); that it
    // names nothing as written, a folder on its way having been found only by
    // ignoring case or its name being there in another case only
    // (MissingAsWritten); or nothing (Unknown).
    enum class Known { Unknown, MissingAsWritten, Missing };
    Known knownPath(std::string_view path);
    // False when the folder the path of folders spelled names is kept with
    // its names and none of them has the upper-case form form.
    bool mayHoldForm(std::string_view folders, std::string_view form);
    // The same for a name's shape (NameShape).
    bool mayHoldShape(std::string_view folders, std::string_view shape);
    // Puts in place where below the root the file path names lies, as what
    // is kept tells it ignoring letter case, without asking the kernel:
    // false where it cannot tell.
    bool knownPlace(std::string_view path, std::string& place);

    // How many folders are kept, and how many of them are held open.
    std::size_t keptFolders() const { return kept_.size(); }
    std::size_t heldFolders() const { return held_; }

private:
    // A folder's descriptor, counted in a count of the matcher's while open,
    // however it is closed or goes.
    class CountedDescriptor {
    public:
        CountedDescriptor() = default;
        CountedDescriptor(CountedDescriptor&& other) noexcept;
        CountedDescriptor& operator=(CountedDescriptor&& other) noexcept;
        ~CountedDescriptor() { close(); }
        void hold(FileDescriptor fd, std::size_t& count);
        void close();
        bool isOpen() const { return fd_.isOpen(); }
        int get() const { return fd_.get(); }

    private:
        FileDescriptor fd_;
        std::size_t* count_ = nullptr;
    };

    // A folder found for a path of folders.
    struct KeptFolder {
        CountedDescriptor fd;            // closed for all but the most recently used few
        bool readableFromStart = false;  // open for reading, never listed yet
        struct stat identity {};
        std::string hostPath;  // where it lies, as the mount table writes paths; empty where unknown
        // The watches of every folder whose names decided its way from the root.
        WatchHolds way;
        WatchHold own;             // once a name has been looked up in it
        bool caseIgnored = false;  // a name on its way was not there as written
        std::uint64_t heldAs = 0;  // the hold its descriptor is open by, in order
    };
    class Walk;

    // True when the kept names of folder show none of name's form: nothing
    // there can be opened for it, and no walk is made to find that out.
    bool isKnownAbsent(KeptFolder& folder, std::string_view name);
    static Status notFound();
    // The folder kept for the path of folders spelled, the root for none;
    // null when it is not kept.
    KeptFolder* keptFolder(std::string_view spelled);
    // The deepest folder kept on the way to path's last name, and the length
    // of its path; the root where none is. Where held, only a folder held
    // open counts, and none is taken as used for it.
    KeptFolder& deepestKeptOnTheWay(std::string_view path, bool held, std::size_t& length);
    // The folder the path of folders spelled names, from the deepest one
    // kept on its way, each folder on the way kept as it is found. One that
    // cannot be kept (its watches could not all be had), or lies too far
    // from the way's end, is held in scratch meanwhile.
    Status reach(std::string_view spelled, KeptFolder& scratch, KeptFolder*& reached);
    // One name further from from: the folder for spelled into next, and
    // whether every watch its way needs was to be had. A from held only for
    // the way gives its watches to next.
    Status step(KeptFolder& from, std::string_view name, std::string_view spelled, bool fromScratch, KeptFolder& next,
                bool& allWatched);
    // Holds folder's descriptor again, walking to it from the nearest
    // folder on its way that is held; fails where it is no longer the
    // folder that was kept.
    Status holdOpen(std::string_view spelled, KeptFolder& folder);
    KeptFolder& keep(std::string spelled, KeptFolder next);
    // Notes that folder, kept as spelled, now holds its descriptor open.
    void noteHeld(std::string_view spelled, KeptFolder& folder);
    // Closes the descriptor of the kept folder held open longest but inUse:
    // false when there is none.
    bool closeOldestHeld(const KeptFolder* inUse);
    // Closes the descriptors held longest but inUse's until no more than
    // mostHeldFolders are held.
    void closeBeyondTheHeld(const KeptFolder* inUse);
    // Drops the least recently used kept folder but inUse, and its names:
    // false when there is no other.
    bool dropLeastRecent(const KeptFolder& inUse);
    // Lets go of kept folders, then listings, until a step has watches to
    // spare: what keeps the kept within the watch bound.
    void makeRoomForAStep(const KeptFolder& inUse);
    // The kept folders' descriptors are let go of first when descriptors run short.
    bool letGoOfADescriptor() override;
    void dropAll();

    const DriveRoot& drive_;
    FolderWatch watch_;
    FolderListings listings_;
    KeptFolder root_;
    LruCache<std::string, KeptFolder, TextHash> kept_;
    std::size_t longestKeptPath_ = 0;  // of those kept since everything was last dropped
    std::size_t held_ = 0;             // kept folders whose descriptors are open
    std::size_t rootHeld_ = 0;         // the root's, held apart
    // The kept folders held open, by spelling and hold, the first held longest.
    std::deque<std::pair<std::string, std::uint64_t>> heldInOrder_;
    std::uint64_t holdsMade_ = 0;
    // The kept folder a walk goes on from now, which must stay.
    const KeptFolder* inUse_ = nullptr;
};

}  // namespace wrenfold
