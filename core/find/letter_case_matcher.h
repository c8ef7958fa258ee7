// Opens what a path names below a drive's root when the letter case of its
// names is ignored, as Windows ignores it. Folder by folder from the root,
// each name opened from its folder's descriptor; every folder found on the
// way is kept for the paths after it while the kernel reports it and every
// folder before it unchanged, so that an entry costs the same at any depth or
// folder size, and one that names nothing costs a look in a kept listing.
#pragma once

#include "core/file_descriptor.h"
#include "find/folder_listings.h"
#include "host/drive_root.h"
#include "host/folder_watch.h"

#include <cstddef>
#include <list>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace wrenfold {

class LetterCaseMatcher : private DescriptorRelief {
public:
    // At most this many found folders are held open.
    static constexpr std::size_t mostHeldFolders = 64;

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

private:
    // The watches of the folders whose names decided one step of a path, and
    // of the steps before it, held for as long as a found folder needs them.
    struct Decided {
        std::shared_ptr<const Decided> before;
        std::vector<WatchHold> lookedIn;
        bool caseIgnored;  // a name of this step or one before was not there as written
        bool dependsOn(int watchNumber) const;
    };
    // A folder found for a path of folders, held open.
    struct FoundFolder {
        std::string spelled;
        FileDescriptor folder;
        bool readableFromStart = false;  // open for reading, never listed yet
        std::shared_ptr<const Decided> decided;
        WatchHold own;  // once a name has been looked up in it
        bool caseIgnored() const { return decided && decided->caseIgnored; }
    };
    using Found = std::list<FoundFolder>;  // most recently used first
    class Walk;

    // True when the kept names of folder show none of name's form: nothing
    // there can be opened for it, and no walk is made to find that out.
    bool isKnownAbsent(FoundFolder& folder, std::string_view name);
    static Status notFound();
    // The folder kept for the path of folders spelled, the root for none; null when it is not kept.
    const FoundFolder* keptFolder(std::string_view spelled) const;
    // The folder found for exactly the path of folders spelled, made the
    // most recently used; null when there is none.
    FoundFolder* heldFolder(std::string_view spelled);
    // The folder the path of folders spelled names, from the deepest one
    // found before on its way, each folder on the way kept as it is found.
    // One that cannot be kept (its watches could not all be had), or would
    // be let go before the way ends, is held in scratch meanwhile.
    Status reach(std::string_view spelled, FoundFolder& scratch, FoundFolder*& reached);
    // One name further from from: the folder for spelled into next.
    Status step(FoundFolder& from, std::string_view name, std::string_view spelled, FoundFolder& next);
    FoundFolder* keep(FoundFolder next);
    void dropLeastRecent();
    // The found folders are let go of first when descriptors run short.
    bool letGoOfADescriptor() override;
    // Lets go of found folders, then listings, until a step has watches to spare.
    void makeRoomForAStep(const FoundFolder& inUse);

    const DriveRoot& drive_;
    FolderWatch watch_;
    FolderListings listings_;
    FoundFolder root_;
    Found found_;
    std::unordered_map<std::string_view, Found::iterator> bySpelling_;
    // The found folder a walk goes on from now, which must stay.
    const FoundFolder* inUse_ = nullptr;
};

}  // namespace wrenfold
