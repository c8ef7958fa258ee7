#include "find/letter_case_matcher.h"

#include "host/path_names.h"

#include <fcntl.h>

#include <cerrno>

namespace wrenfold {
namespace {

// Watches kept free for one step of a path, which may look in several
// folders where a link is on its way.
constexpr std::size_t watchesForAStep = 64;

}  // namespace

bool LetterCaseMatcher::Decided::dependsOn(int watchNumber) const
{
    for (const Decided* step = this; step; step = step->before.get())
        for (const WatchHold& held : step->lookedIn)
            if (held.number() == watchNumber)
                return true;
    return false;
}

// Looks names up ignoring letter case, starting at one found folder (or the
// root), and holds the watches of the folders it looks in.
class LetterCaseMatcher::Walk : public FolderWalk {
public:
    Walk(LetterCaseMatcher& matcher, FoundFolder& from) : matcher_(matcher), from_(from) {}

    void lookingIn(Folder folder) override
    {
        WatchHold held;
        if (folder.fd == from_.folder.get()) {
            // The folder's own watch is kept with it, so that each entry in
            // it does not ask the kernel for it again.
            if (!from_.own.isHeld())
                from_.own = matcher_.watch_.watch(folder.fd);
            held = matcher_.watch_.hold(from_.own);
        } else {
            held = matcher_.watch_.watch(folder.fd);
        }
        current_ = -1;
        if (!held.isHeld()) {
            allWatched_ = false;
            return;
        }
        current_ = static_cast<int>(lookedIn_.size());
        lookedIn_.push_back(std::move(held));
    }

    bool answersBeforeLooking(Folder /*folder*/) override
    {
        return current_ >= 0 && matcher_.listings_.isKept(lookedIn_[current_].number());
    }

    Status nameInsteadOf(Folder folder, std::string_view name, std::string_view& found) override
    {
        bool fromStart = folder.readable;
        if (folder.fd == from_.folder.get()) {
            fromStart = from_.readableFromStart;
            from_.readableFromStart = false;
        }
        const Status listed = matcher_.listings_.find(folder.fd, fromStart,
                                                      current_ >= 0 ? lookedIn_[current_] : unwatched_, name, found);
        caseIgnored_ = caseIgnored_ || (!found.empty() && found != name);
        return listed;
    }

    bool allWatched() const { return allWatched_; }
    // What decided the walk's names, after what decided its start.
    std::shared_ptr<const Decided> decided()
    {
        return std::make_shared<const Decided>(
            Decided{from_.decided, std::move(lookedIn_), from_.caseIgnored() || caseIgnored_});
    }

private:
    LetterCaseMatcher& matcher_;
    FoundFolder& from_;
    std::vector<WatchHold> lookedIn_;
    int current_ = -1;  // the hold, in lookedIn_, of the folder looked in last
    WatchHold unwatched_;
    bool allWatched_ = true;
    bool caseIgnored_ = false;
};

LetterCaseMatcher::LetterCaseMatcher(const DriveRoot& drive) : drive_(drive), listings_(watch_)
{
    root_.folder = FileDescriptor(::fcntl(drive.fd(), F_DUPFD_CLOEXEC, 0));
    drive_.addDescriptorRelief(*this);
}

// What is kept goes with the matcher, all its watches at once.
LetterCaseMatcher::~LetterCaseMatcher()
{
    drive_.removeDescriptorRelief(*this);
    watch_.endAll();
}

bool LetterCaseMatcher::letGoOfADescriptor()
{
    // The folder a walk is going on from stays, as makeRoomForAStep leaves it.
    if (found_.empty() || &found_.back() == inUse_)
        return false;
    dropLeastRecent();
    return true;
}

Status LetterCaseMatcher::find(std::string_view path, bool followLast, Handle& found)
{
    const LastName split = splitLastName(path);
    FoundFolder scratch;
    FoundFolder* folder = nullptr;
    if (const Status reached = reach(split.folders, scratch, folder); !reached.ok())
        return reached;
    if (isKnownAbsent(*folder, split.name))
        return notFound();
    inUse_ = folder;
    Walk walk(*this, *folder);
    const bool fromRoot = folder == &root_;
    const unsigned flags = foldersReadable | (followLast ? followLastLink : 0u);
    const Status walked =
        drive_.walk({folder->folder.get(), fromRoot ? WalkStart::AboveStart::Stays : WalkStart::AboveStart::Fails},
                    split.name, flags, walk, found);
    if (!climbedAboveStart(walked))
        return walked;
    // A link in the folder climbs above it: only the whole way from the root tells where it leads.
    Walk fromTheRoot(*this, root_);
    return drive_.walk({root_.folder.get()}, path, flags, fromTheRoot, found);
}

LetterCaseMatcher::Known LetterCaseMatcher::knownPath(std::string_view path)
{
    // The deepest folder on the way that is kept.
    FoundFolder* deepest = &root_;
    for (std::string_view folders = splitLastName(path).folders; !folders.empty();
         folders = splitLastName(folders).folders) {
        if (const auto kept = bySpelling_.find(folders); kept != bySpelling_.end()) {
            deepest = &*kept->second;
            break;
        }
    }
    std::string_view rest = path.substr(deepest->spelled.size());
    const std::string_view name = takeName(rest);
    const Known caseIgnoredOnTheWay = deepest->caseIgnored() ? Known::MissingAsWritten : Known::Unknown;
    if (!deepest->own.isHeld() || !listings_.isKept(deepest->own.number()))
        return caseIgnoredOnTheWay;
    std::string_view found;
    if (!listings_.find(deepest->folder.get(), false, deepest->own, name, found).ok())
        return caseIgnoredOnTheWay;
    if (found.empty())
        return Known::Missing;
    return found != name ? Known::MissingAsWritten : caseIgnoredOnTheWay;
}

const LetterCaseMatcher::FoundFolder* LetterCaseMatcher::keptFolder(std::string_view spelled) const
{
    if (spelled.empty())
        return &root_;
    const auto kept = bySpelling_.find(spelled);
    return kept == bySpelling_.end() ? nullptr : &*kept->second;
}

bool LetterCaseMatcher::mayHoldForm(std::string_view folders, std::string_view form)
{
    const FoundFolder* folder = keptFolder(folders);
    return !folder || !folder->own.isHeld() || listings_.mayHoldForm(folder->own.number(), form);
}

bool LetterCaseMatcher::mayHoldShape(std::string_view folders, std::string_view shape)
{
    const FoundFolder* folder = keptFolder(folders);
    return !folder || !folder->own.isHeld() || listings_.mayHoldShape(folder->own.number(), shape);
}

void LetterCaseMatcher::lookForChanges()
{
    watch_.changes([&](int watchNumber) {
        listings_.changed(watchNumber);
        if (watchNumber == -1) {
            bySpelling_.clear();
            found_.clear();
            root_.own = {};
            return;
        }
        // A folder whose watch reports anything is watched again: the
        // kernel may have ended that watch.
        if (root_.own.number() == watchNumber)
            root_.own = {};
        for (auto kept = found_.begin(); kept != found_.end();) {
            if (kept->own.number() == watchNumber)
                kept->own = {};
            if (kept->decided->dependsOn(watchNumber)) {
                bySpelling_.erase(kept->spelled);
                kept = found_.erase(kept);
            } else {
                ++kept;
            }
        }
    });
}

bool LetterCaseMatcher::isKnownAbsent(FoundFolder& folder, std::string_view name)
{
    if (!folder.own.isHeld() || !listings_.isKept(folder.own.number()))
        return false;
    std::string_view found;
    return listings_.find(folder.folder.get(), false, folder.own, name, found).ok() && found.empty();
}

Status LetterCaseMatcher::notFound()
{
    return Status::fromErrno("find the path inside the drive", ENOENT);
}

LetterCaseMatcher::FoundFolder* LetterCaseMatcher::heldFolder(std::string_view spelled)
{
    const auto kept = bySpelling_.find(spelled);
    if (kept == bySpelling_.end())
        return nullptr;
    found_.splice(found_.begin(), found_, kept->second);
    return &found_.front();
}

Status LetterCaseMatcher::reach(std::string_view spelled, FoundFolder& scratch, FoundFolder*& reached)
{
    reached = &root_;
    if (spelled.empty())
        return {};
    if (FoundFolder* kept = heldFolder(spelled)) {
        reached = kept;
        return {};
    }
    // The deepest held folder on the way, from the few held. Looking up each
    // shorter path in turn would hash the path once for each folder on it:
    // megabytes for a path 2,000 folders deep.
    Found::iterator deepest = found_.end();
    for (auto kept = found_.begin(); kept != found_.end(); ++kept)
        if (kept->spelled.size() < spelled.size() && spelled[kept->spelled.size()] == '/' &&
            spelled.starts_with(kept->spelled) &&
            (deepest == found_.end() || kept->spelled.size() > deepest->spelled.size()))
            deepest = kept;
    std::size_t done = 0;
    if (deepest != found_.end()) {
        found_.splice(found_.begin(), found_, deepest);
        reached = &found_.front();
        done = reached->spelled.size();
    }
    std::string_view rest = spelled.substr(done);
    // Of a longer way, only the last mostHeldFolders folders would still be
    // held at its end: the ones before are not kept at all.
    std::size_t namesLeft = 0;
    for (std::string_view counted = rest; !takeName(counted).empty();)
        ++namesLeft;
    for (std::string_view name = takeName(rest); !name.empty(); name = takeName(rest)) {
        if (isKnownAbsent(*reached, name))
            return notFound();
        inUse_ = reached;
        FoundFolder next;
        if (const Status stepped = step(*reached, name, spelled.substr(0, spelled.size() - rest.size()), next);
            !stepped.ok())
            return stepped;
        const bool heldAtTheEnd = namesLeft-- <= mostHeldFolders;
        if (next.decided && heldAtTheEnd)
            reached = keep(std::move(next));
        else
            reached = &(scratch = std::move(next));
    }
    return {};
}

Status LetterCaseMatcher::step(FoundFolder& from, std::string_view name, std::string_view spelled, FoundFolder& next)
{
    makeRoomForAStep(from);
    // Opened for reading where it may be, so that it can be listed as it is.
    const auto walkTo = [&](FoundFolder& start, WalkStart at, std::string_view path) {
        Walk walk(*this, start);
        Handle reached;
        const Status walked = drive_.walk(at, path, lastIsFolder | foldersReadable | followLastLink, walk, reached);
        if (walked.ok() && walk.allWatched())
            next.decided = walk.decided();
        next.readableFromStart = reached.isReadableFolder();
        next.folder = reached.release();
        return walked;
    };
    next.spelled = spelled;
    const bool fromRoot = &from == &root_;
    const Status walked =
        walkTo(from, {from.folder.get(), fromRoot ? WalkStart::AboveStart::Stays : WalkStart::AboveStart::Fails}, name);
    if (!climbedAboveStart(walked))
        return walked;
    // A link on the way climbs above from: the whole way again from the root.
    return walkTo(root_, {root_.folder.get()}, spelled);
}

LetterCaseMatcher::FoundFolder* LetterCaseMatcher::keep(FoundFolder next)
{
    if (const auto kept = bySpelling_.find(next.spelled); kept != bySpelling_.end()) {
        const Found::iterator earlier = kept->second;
        bySpelling_.erase(kept);
        found_.erase(earlier);
    }
    if (found_.size() >= mostHeldFolders)
        dropLeastRecent();
    found_.push_front(std::move(next));
    bySpelling_[found_.front().spelled] = found_.begin();
    return &found_.front();
}

void LetterCaseMatcher::dropLeastRecent()
{
    bySpelling_.erase(found_.back().spelled);
    found_.pop_back();
}

void LetterCaseMatcher::makeRoomForAStep(const FoundFolder& inUse)
{
    while (watch_.count() + watchesForAStep > FolderWatch::mostWatches) {
        if (!found_.empty() && &found_.back() != &inUse)
            dropLeastRecent();
        else if (!listings_.dropLeastRecent())
            return;
    }
}

}  // namespace wrenfold
