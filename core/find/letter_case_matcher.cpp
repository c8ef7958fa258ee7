#include "find/letter_case_matcher.h"

#include "host/descriptor_folder.h"
#include "host/file_identity.h"
#include "host/mounts.h"
#include "host/path_names.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <utility>
#include <vector>

namespace wrenfold {
namespace {

// Watches kept free for one step of a path, which may look in several
// folders where a link is on its way.
constexpr std::size_t watchesForAStep = 64;

constexpr const char* findStep = "find the path inside the drive";

}  // namespace

// Looks names up ignoring letter case, starting at one kept folder (or the
// root), and holds the watches of the folders it looks in.
class LetterCaseMatcher::Walk : public FolderWalk {
public:
    Walk(LetterCaseMatcher& matcher, KeptFolder& from) : matcher_(matcher), from_(from) {}

    void lookingIn(Folder folder) override
    {
        WatchHold held;
        if (folder.fd == from_.fd.get()) {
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
        if (folder.fd == from_.fd.get()) {
            fromStart = from_.readableFromStart;
            from_.readableFromStart = false;
        }
        const Status listed = matcher_.listings_.find(folder.fd, fromStart,
                                                      current_ >= 0 ? lookedIn_[current_] : unwatched_, name, found);
        caseIgnored_ = caseIgnored_ || (!found.empty() && found != name);
        return listed;
    }

    // The watches of the way to the walk's start and of the folders it
    // looked in, and whether they are all there to be had; the start's own
    // are taken from it where it is kept no longer, as a folder of a long
    // way held meanwhile is not.
    WatchHolds way(bool& allWatched, bool takeTheStarts)
    {
        const std::size_t before = from_.way.size();
        WatchHolds way = takeTheStarts ? std::move(from_.way) : matcher_.watch_.holdAgain(from_.way);
        for (const WatchHold& held : lookedIn_)
            matcher_.watch_.addHold(way, held);
        allWatched = allWatched_ && way.size() == before + lookedIn_.size();
        return way;
    }
    bool caseIgnored() const { return from_.caseIgnored || caseIgnored_; }

private:
    LetterCaseMatcher& matcher_;
    KeptFolder& from_;
    std::vector<WatchHold> lookedIn_;
    int current_ = -1;  // the hold, in lookedIn_, of the folder looked in last
    WatchHold unwatched_;
    bool allWatched_ = true;
    bool caseIgnored_ = false;
};

LetterCaseMatcher::CountedDescriptor::CountedDescriptor(CountedDescriptor&& other) noexcept
    : fd_(std::move(other.fd_)), count_(std::exchange(other.count_, nullptr))
{
}

LetterCaseMatcher::CountedDescriptor& LetterCaseMatcher::CountedDescriptor::operator=(
    CountedDescriptor&& other) noexcept
{
    if (this != &other) {
        close();
        fd_ = std::move(other.fd_);
        count_ = std::exchange(other.count_, nullptr);
    }
    return *this;
}

void LetterCaseMatcher::CountedDescriptor::hold(FileDescriptor fd, std::size_t& count)
{
    close();
    fd_ = std::move(fd);
    if (fd_.isOpen()) {
        count_ = &count;
        ++count;
    }
}

void LetterCaseMatcher::CountedDescriptor::close()
{
    if (fd_.isOpen() && count_)
        --*count_;
    fd_ = FileDescriptor();
    count_ = nullptr;
}

LetterCaseMatcher::LetterCaseMatcher(const DriveRoot& drive)
    : drive_(drive), watch_(drive.fd()), listings_(watch_), kept_(FolderWatch::mostWatches)
{
    // The root is always held, and is not among the few.
    root_.fd.hold(FileDescriptor(::fcntl(drive.fd(), F_DUPFD_CLOEXEC, 0)), rootHeld_);
    root_.identity = drive.rootStatus();
    root_.hostPath = watch_.rootPath();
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
    return closeOldestHeld(inUse_);
}

void LetterCaseMatcher::noteHeld(std::string_view spelled, KeptFolder& folder)
{
    folder.heldAs = ++holdsMade_;
    heldInOrder_.emplace_back(spelled, folder.heldAs);
    // Holds that ended otherwise are let go of now and then, not one by one.
    if (heldInOrder_.size() > 8 * mostHeldFolders)
        std::erase_if(heldInOrder_, [&](const auto& held) {
            const KeptFolder* kept = kept_.peek(held.first);
            return !kept || kept->heldAs != held.second || !kept->fd.isOpen();
        });
}

bool LetterCaseMatcher::closeOldestHeld(const KeptFolder* inUse)
{
    while (!heldInOrder_.empty()) {
        const auto [spelled, heldAs] = std::move(heldInOrder_.front());
        heldInOrder_.pop_front();
        KeptFolder* kept = kept_.peek(spelled);
        if (!kept || kept->heldAs != heldAs || !kept->fd.isOpen())
            continue;
        if (kept == inUse) {
            heldInOrder_.emplace_back(spelled, heldAs);
            if (heldInOrder_.size() == 1)
                return false;
            continue;
        }
        kept->fd.close();
        return true;
    }
    return false;
}

void LetterCaseMatcher::closeBeyondTheHeld(const KeptFolder* inUse)
{
    while (held_ > mostHeldFolders && closeOldestHeld(inUse)) {
    }
}

void LetterCaseMatcher::dropAll()
{
    kept_.clear();
    longestKeptPath_ = 0;
    heldInOrder_.clear();
    listings_.dropAll();
    root_.own = {};
}

Status LetterCaseMatcher::find(std::string_view path, bool followLast, Handle& found)
{
    const LastName split = splitLastName(path);
    KeptFolder scratch;
    KeptFolder* folder = nullptr;
    if (const Status reached = reach(split.folders, scratch, folder); !reached.ok())
        return reached;
    if (isKnownAbsent(*folder, split.name))
        return notFound();
    if (const Status held = holdOpen(split.folders, *folder); !held.ok())
        return held;
    makeRoomForAStep(*folder);
    inUse_ = folder;
    Walk walk(*this, *folder);
    const bool fromRoot = folder == &root_;
    const unsigned flags = foldersReadable | (followLast ? followLastLink : 0u);
    const Status walked =
        drive_.walk({folder->fd.get(), fromRoot ? WalkStart::AboveStart::Stays : WalkStart::AboveStart::Fails},
                    split.name, flags, walk, found);
    if (!climbedAboveStart(walked))
        return walked;
    // A link in the folder climbs above it: only the whole way from the root tells where it leads.
    Walk fromTheRoot(*this, root_);
    return drive_.walk({root_.fd.get()}, path, flags, fromTheRoot, found);
}

LetterCaseMatcher::Known LetterCaseMatcher::knownPath(std::string_view path)
{
    std::size_t deepestLength = 0;
    KeptFolder* deepest = &deepestKeptOnTheWay(path, false, deepestLength);
    std::string_view rest = path.substr(deepestLength);
    const std::string_view name = takeName(rest);
    const Known caseIgnoredOnTheWay = deepest->caseIgnored ? Known::MissingAsWritten : Known::Unknown;
    if (!deepest->own.isHeld() || !listings_.isKept(deepest->own.number()))
        return caseIgnoredOnTheWay;
    std::string_view found;
    if (!listings_.find(deepest->fd.get(), false, deepest->own, name, found).ok())
        return caseIgnoredOnTheWay;
    if (found.empty())
        return Known::Missing;
    return found != name ? Known::MissingAsWritten : caseIgnoredOnTheWay;
}

LetterCaseMatcher::KeptFolder* LetterCaseMatcher::keptFolder(std::string_view spelled)
{
    return spelled.empty() ? &root_ : kept_.use(spelled);
}

bool LetterCaseMatcher::mayHoldForm(std::string_view folders, std::string_view form)
{
    const KeptFolder* folder = keptFolder(folders);
    return !folder || !folder->own.isHeld() || listings_.mayHoldForm(folder->own.number(), form);
}

bool LetterCaseMatcher::mayHoldShape(std::string_view folders, std::string_view shape)
{
    const KeptFolder* folder = keptFolder(folders);
    return !folder || !folder->own.isHeld() || listings_.mayHoldShape(folder->own.number(), shape);
}

bool LetterCaseMatcher::knownPlace(std::string_view path, std::string& place)
{
    const LastName split = splitLastName(path);
    KeptFolder* folder = keptFolder(split.folders);
    if (!folder || !folder->own.isHeld() || !listings_.isKept(folder->own.number()))
        return false;
    std::string_view found;
    if (!listings_.find(folder->fd.get(), false, folder->own, split.name, found).ok() || found.empty())
        return false;
    // Where the folder lies below the root, from where both lie.
    const std::string& root = root_.hostPath;
    const std::string& here = folder->hostPath;
    if (folder == &root_) {
        place.assign(found);
        return true;
    }
    const std::size_t rootLength = root == "/" ? 1 : root.size() + 1;
    if (root.empty() || here.size() <= rootLength || !isAtOrBelow(here, root))
        return false;
    place.assign(here, rootLength).append("/").append(found);
    return true;
}

void LetterCaseMatcher::lookForChanges()
{
    const auto drop = [&](auto shouldDrop) {
        kept_.eraseIf([&](const std::string&, const KeptFolder& folder) { return shouldDrop(folder); });
    };
    watch_.changes(
        [&](int watchNumber) {
            // A folder's own watch goes on after a change in it. The kernel
            // ends one only as its folder goes, which its parent's watch or
            // the mount table tells, or where the root, held open, is
            // removed empty, and no name can come into it after.
            listings_.changed(watchNumber);
            drop([&](const KeptFolder& folder) { return folder.way.contains(watchNumber); });
        },
        [&](const std::string& mountPoint) {
            // What a mount came over or went from shows other folders now.
            if (root_.hostPath.empty() || isAtOrBelow(root_.hostPath, mountPoint)) {
                dropAll();
                return;
            }
            drop([&](const KeptFolder& folder) {
                return folder.hostPath.empty() || isAtOrBelow(folder.hostPath, mountPoint);
            });
        },
        [&] { dropAll(); });
}

bool LetterCaseMatcher::isKnownAbsent(KeptFolder& folder, std::string_view name)
{
    if (!folder.own.isHeld() || !listings_.isKept(folder.own.number()))
        return false;
    std::string_view found;
    return listings_.find(folder.fd.get(), false, folder.own, name, found).ok() && found.empty();
}

Status LetterCaseMatcher::notFound()
{
    return Status::fromErrno(findStep, ENOENT);
}

LetterCaseMatcher::KeptFolder& LetterCaseMatcher::deepestKeptOnTheWay(std::string_view path, bool held,
                                                                      std::size_t& length)
{
    for (std::string_view folders = splitLastName(path).folders; !folders.empty();
         folders = splitLastName(folders).folders) {
        // Looked up only as deep as a kept folder may lie: on a deep way,
        // each look costs as much as the way is long.
        if (folders.size() > longestKeptPath_)
            continue;
        KeptFolder* kept = held ? kept_.peek(folders) : kept_.use(folders);
        if (kept && (!held || kept->fd.isOpen())) {
            length = folders.size();
            return *kept;
        }
    }
    length = 0;
    return root_;
}

Status LetterCaseMatcher::reach(std::string_view spelled, KeptFolder& scratch, KeptFolder*& reached)
{
    reached = &root_;
    if (spelled.empty())
        return {};
    if (KeptFolder* kept = kept_.use(spelled)) {
        reached = kept;
        return {};
    }
    std::size_t done = 0;
    reached = &deepestKeptOnTheWay(spelled, false, done);
    std::string_view rest = spelled.substr(done);
    // Of a longer way, only the last folders would be kept.
    std::size_t namesLeft = 0;
    for (std::string_view counted = rest; !takeName(counted).empty();)
        ++namesLeft;
    for (std::string_view name = takeName(rest); !name.empty(); name = takeName(rest)) {
        if (isKnownAbsent(*reached, name))
            return notFound();
        if (const Status held = holdOpen(spelled.substr(0, done), *reached); !held.ok())
            return held;
        const std::string_view here = spelled.substr(0, spelled.size() - rest.size());
        KeptFolder next;
        bool allWatched = false;
        if (const Status stepped = step(*reached, name, here, reached == &scratch, next, allWatched); !stepped.ok())
            return stepped;
        done = here.size();
        if (allWatched && namesLeft-- <= mostKeptOfAWay)
            reached = &keep(std::string(here), std::move(next));
        else
            reached = &(scratch = std::move(next));
    }
    return {};
}

Status LetterCaseMatcher::step(KeptFolder& from, std::string_view name, std::string_view spelled, bool fromScratch,
                               KeptFolder& next, bool& allWatched)
{
    makeRoomForAStep(from);
    inUse_ = &from;
    const auto walkTo = [&](KeptFolder& start, WalkStart at, std::string_view path) {
        Walk walk(*this, start);
        Handle reached;
        const Status walked = drive_.walk(at, path, lastIsFolder | foldersReadable | followLastLink, walk, reached);
        if (!walked.ok())
            return walked;
        next.way = walk.way(allWatched, fromScratch && &start == &from);
        next.caseIgnored = walk.caseIgnored();
        next.identity = reached.status();
        next.readableFromStart = reached.isReadableFolder();
        next.fd.hold(reached.release(), held_);
        return walked;
    };
    const bool fromRoot = &from == &root_;
    const Status walked =
        walkTo(from, {from.fd.get(), fromRoot ? WalkStart::AboveStart::Stays : WalkStart::AboveStart::Fails}, name);
    if (!climbedAboveStart(walked))
        return walked;
    // A link on the way climbs above from: the whole way again from the root.
    return walkTo(root_, {root_.fd.get()}, spelled);
}

Status LetterCaseMatcher::holdOpen(std::string_view spelled, KeptFolder& folder)
{
    if (folder.fd.isOpen())
        return {};
    // From the nearest folder on its way that is held, or the root; the
    // names there are looked up in what is kept, ignoring letter case as
    // when the folder was found.
    std::size_t startLength = 0;
    KeptFolder* start = &deepestKeptOnTheWay(spelled, true, startLength);
    const auto walkFrom = [&](KeptFolder& from, WalkStart at, std::string_view path, Handle& reached) {
        Walk walk(*this, from);
        return drive_.walk(at, path, lastIsFolder | foldersReadable | followLastLink, walk, reached);
    };
    inUse_ = start;
    Handle reached;
    Status walked = walkFrom(
        *start, {start->fd.get(), start == &root_ ? WalkStart::AboveStart::Stays : WalkStart::AboveStart::Fails},
        spelled.substr(startLength), reached);
    if (climbedAboveStart(walked))
        walked = walkFrom(root_, {root_.fd.get()}, spelled, reached);
    if (!walked.ok())
        return walked;
    // Kept while its way stayed as it was, so this is the very folder; one
    // that is not has changed unseen, as a folder whose file system keeps
    // no lasting inode numbers may.
    if (!sameFile(reached.status(), folder.identity))
        return Status::failed(findStep, ESTALE);
    folder.readableFromStart = reached.isReadableFolder();
    folder.fd.hold(reached.release(), held_);
    noteHeld(spelled, folder);
    closeBeyondTheHeld(&folder);
    return {};
}

LetterCaseMatcher::KeptFolder& LetterCaseMatcher::keep(std::string spelled, KeptFolder next)
{
    // Only a kept folder is told from others by where it lies: asking the
    // kernel that costs as much as the way is deep.
    if (next.fd.isOpen())
        next.hostPath = DescriptorFolder::placeOf(next.fd.get());
    const std::string key = spelled;
    longestKeptPath_ = std::max(longestKeptPath_, key.size());
    KeptFolder& kept = kept_.keep(std::move(spelled), std::move(next));
    if (kept.fd.isOpen())
        noteHeld(key, kept);
    closeBeyondTheHeld(&kept);
    return kept;
}

bool LetterCaseMatcher::dropLeastRecent(const KeptFolder& inUse)
{
    KeptFolder* least = nullptr;
    kept_.visitLeastRecentFirst([&](const std::string&, KeptFolder& folder) {
        least = &folder;
        return false;
    });
    if (!least || least == &inUse)
        return false;
    // Its names go with it, and so its watch, which nothing else may need.
    if (least->own.isHeld())
        listings_.changed(least->own.number());
    return kept_.dropLeastRecent();
}

void LetterCaseMatcher::makeRoomForAStep(const KeptFolder& inUse)
{
    while (!watch_.hasRoomFor(watchesForAStep) && (dropLeastRecent(inUse) || listings_.dropLeastRecent())) {
    }
}

}  // namespace wrenfold
