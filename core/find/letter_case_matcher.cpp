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
    Walk(FolderWatch& watch, FolderListings& listings) : watch_(watch), listings_(listings) {}

    void lookingIn(Folder folder) override
    {
        watchNumber_ = watch_.watch(folder.fd);
        if (watchNumber_ < 0)
            allWatched_ = false;
        else
            decidedIn_.push_back(watchNumber_);
    }
    Status nameInsteadOf(Folder folder, std::string_view name, std::string_view& found) override
    {
        return listings_.find(folder.fd, folder.readable, watchNumber_, name, found);
    }

    bool allWatched() const { return allWatched_; }
    std::vector<int> takeDecidedIn() { return std::move(decidedIn_); }

private:
    FolderWatch& watch_;
    FolderListings& listings_;
    int watchNumber_ = -1;  // of the folder looked in last
    bool allWatched_ = true;
    std::vector<int> decidedIn_;
};

Status LetterCaseMatcher::open(int root, std::string_view path, int flags, bool followLast, FileDescriptor& opened)
{
    applyChanges();
    const std::size_t slash = path.rfind('/');
    const std::string_view folderPath = slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
    const std::string_view name = path.substr(slash == std::string_view::npos ? 0 : slash + 1);

    int folder = root;
    FileDescriptor found;
    if (!folderPath.empty()) {
        if (const FoundFolder* kept = foundFolder(folderPath)) {
            folder = kept->folder.get();
        } else {
            Walk walk(watch_, listings_);
            if (const Status walked = walkInsideRoot(root, root, folderPath, O_PATH | O_DIRECTORY, true, walk, found);
                !walked.ok())
                return walked;
            folder = found.get();
            if (walk.allWatched())
                keepFoundFolder(folderPath, folder, walk.takeDecidedIn());
        }
    }
    Walk walk(watch_, listings_);
    return walkInsideRoot(root, folder, name, flags, followLast, walk, opened);
}

void LetterCaseMatcher::applyChanges()
{
    watch_.changes([&](int watchNumber) {
        listings_.changed(watchNumber);
        std::erase_if(foundFolders_, [&](const FoundFolder& kept) {
            return watchNumber == -1 ||
                   std::find(kept.decidedIn.begin(), kept.decidedIn.end(), watchNumber) != kept.decidedIn.end();
        });
    });
}

const LetterCaseMatcher::FoundFolder* LetterCaseMatcher::foundFolder(std::string_view spelled)
{
    const auto kept = std::find_if(foundFolders_.begin(), foundFolders_.end(),
                                   [&](const FoundFolder& folder) { return folder.spelled == spelled; });
    if (kept == foundFolders_.end())
        return nullptr;
    foundFolders_.splice(foundFolders_.begin(), foundFolders_, kept);
    return &foundFolders_.front();
}

void LetterCaseMatcher::keepFoundFolder(std::string_view spelled, int folder, std::vector<int> decidedIn)
{
    FileDescriptor held(::fcntl(folder, F_DUPFD_CLOEXEC, 0));
    if (!held.isOpen())
        return;
    if (foundFolders_.size() >= maxFoundFolders)
        foundFolders_.pop_back();
    foundFolders_.push_front({std::string(spelled), std::move(held), std::move(decidedIn)});
}

}  // namespace wrenfold
