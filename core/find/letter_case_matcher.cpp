#include "find/letter_case_matcher.h"

#include "host/inside_root.h"

#include <fcntl.h>

#include <algorithm>

namespace wrenfold {
namespace {

// Each holds one descriptor; a log's entries seldom use more folders in turn.
constexpr std::size_t maxFoundFolders = 64;

}  // namespace

// Looks names up ignoring letter case and notes the folders it looks in.
class LetterCaseMatcher::Walk : public FolderWalk {
public:
    // decidedIn: the watch numbers of the folders that led to where it starts.
    Walk(FolderWatch& watch, FolderListings& listings, std::vector<int> decidedIn = {})
        : watch_(watch), listings_(listings), decidedIn_(std::move(decidedIn))
    {
    }
    // held: a folder found before, watched as heldWatch unless that is -1.
    Walk(FolderWatch& watch, FolderListings& listings, int held, int heldWatch)
        : watch_(watch), listings_(listings), held_(held), heldWatch_(heldWatch)
    {
    }

    void lookingIn(Folder folder) override
    {
        if (folder.fd != held_)
            watchNumber_ = watch_.watch(folder.fd);
        else if (heldWatch_ >= 0)
            watchNumber_ = heldWatch_;
        else
            watchNumber_ = heldWatch_ = watch_.watch(folder.fd);
        if (watchNumber_ < 0)
            allWatched_ = false;
        else
            decidedIn_.push_back(watchNumber_);
    }
    Status nameInsteadOf(Folder folder, std::string_view name, std::string_view& found) override
    {
        const Status listed = listings_.find(folder.fd, folder.readable, watchNumber_, name, found);
        caseIgnored_ = caseIgnored_ || !found.empty();
        return listed;
    }

    bool allWatched() const { return allWatched_; }
    std::vector<int> takeDecidedIn() { return std::move(decidedIn_); }
    int heldWatch() const { return heldWatch_; }
    bool caseIgnored() const { return caseIgnored_; }

private:
    FolderWatch& watch_;
    FolderListings& listings_;
    int watchNumber_ = -1;  // of the folder looked in last
    int held_ = -1;
    int heldWatch_ = -1;
    bool allWatched_ = true;
    bool caseIgnored_ = false;
    std::vector<int> decidedIn_;
};

Status LetterCaseMatcher::open(int root, std::string_view path, int flags, bool followLast, FileDescriptor& opened)
{
    applyChanges();
    const std::size_t slash = path.rfind('/');
    const std::string_view folderPath = slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
    const std::string_view name = path.substr(slash == std::string_view::npos ? 0 : slash + 1);

    int folder = root;
    FoundFolder* held = nullptr;
    FileDescriptor found;
    if (!folderPath.empty()) {
        FoundFolder* kept = foundFolder(folderPath);
        if (kept && kept->spelled.size() == folderPath.size()) {
            held = kept;
        } else {
            // From the deepest folder found before on the way, or the root.
            Walk walk(watch_, listings_, kept ? kept->decidedIn : std::vector<int>());
            const int start = kept ? kept->folder.get() : root;
            const std::string_view rest = kept ? folderPath.substr(kept->spelled.size() + 1) : folderPath;
            if (const Status walked = walkInsideRoot(root, start, rest, O_PATH | O_DIRECTORY, true, walk, found);
                !walked.ok())
                return walked;
            folder = found.get();
            if (walk.allWatched())
                held = &keepFoundFolder(folderPath, std::move(found), walk.takeDecidedIn(),
                                        (kept && kept->caseIgnored) || walk.caseIgnored());
        }
    }
    if (!held) {
        Walk walk(watch_, listings_);
        return walkInsideRoot(root, folder, name, flags, followLast, walk, opened);
    }
    // The folder's own watch is kept with it, so that each entry in it
    // does not ask the kernel for it again.
    Walk walk(watch_, listings_, held->folder.get(), held->watchNumber);
    const Status walked = walkInsideRoot(root, held->folder.get(), name, flags, followLast, walk, opened);
    held->watchNumber = walk.heldWatch();
    return walked;
}

bool LetterCaseMatcher::knownMissingAsWritten(std::string_view path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos)
        return false;
    const std::string_view folderPath = path.substr(0, slash);
    const auto caseIgnoredFor = [&] {
        return std::any_of(foundFolders_.begin(), foundFolders_.end(),
                           [&](const FoundFolder& kept) { return kept.spelled == folderPath && kept.caseIgnored; });
    };
    // Changes only ever drop found folders, so the kernel is asked for them
    // only when a found folder would make the skip: not on every entry of a
    // log in the drive's own case.
    if (!caseIgnoredFor())
        return false;
    applyChanges();
    return caseIgnoredFor();
}

void LetterCaseMatcher::applyChanges()
{
    watch_.changes([&](int watchNumber) {
        listings_.changed(watchNumber);
        // A folder whose watch reports anything is watched again: the
        // kernel may have ended that watch.
        for (FoundFolder& kept : foundFolders_)
            if (kept.watchNumber == watchNumber || watchNumber == -1)
                kept.watchNumber = -1;
        std::erase_if(foundFolders_, [&](const FoundFolder& kept) {
            return watchNumber == -1 ||
                   std::find(kept.decidedIn.begin(), kept.decidedIn.end(), watchNumber) != kept.decidedIn.end();
        });
    });
}

LetterCaseMatcher::FoundFolder* LetterCaseMatcher::foundFolder(std::string_view spelled)
{
    const auto leadsTo = [&](const FoundFolder& folder) {
        return spelled.starts_with(folder.spelled) &&
               (spelled.size() == folder.spelled.size() || spelled[folder.spelled.size()] == '/');
    };
    auto deepest = foundFolders_.end();
    for (auto kept = foundFolders_.begin(); kept != foundFolders_.end(); ++kept)
        if (leadsTo(*kept) && (deepest == foundFolders_.end() || kept->spelled.size() > deepest->spelled.size()))
            deepest = kept;
    if (deepest == foundFolders_.end())
        return nullptr;
    foundFolders_.splice(foundFolders_.begin(), foundFolders_, deepest);
    return &foundFolders_.front();
}

LetterCaseMatcher::FoundFolder& LetterCaseMatcher::keepFoundFolder(std::string_view spelled, FileDescriptor folder,
                                                                   std::vector<int> decidedIn, bool caseIgnored)
{
    if (foundFolders_.size() >= maxFoundFolders)
        foundFolders_.pop_back();
    foundFolders_.push_front({std::string(spelled), std::move(folder), std::move(decidedIn), caseIgnored});
    return foundFolders_.front();
}

}  // namespace wrenfold
