#include "folder_listings.h"

#include "copy_result.h"
#include "core/file_descriptor.h"
#include "directory_entries.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <functional>

namespace wrenfold {
namespace {

// A few dozen folders, and never more than this many bytes of names: a
// folder too large for it is read each time it is searched.
constexpr std::size_t maxKeptFolders = 32;
constexpr std::size_t maxKeptBytes = 8 * 1024 * 1024;
constexpr std::size_t readBufferSize = 32 * 1024;

constexpr std::int64_t nanosecondsPerSecond = 1'000'000'000;

std::int64_t nanosecondsOf(const struct statx_timestamp& time)
{
    return time.tv_sec * nanosecondsPerSecond + time.tv_nsec;
}

// The coarsest step of time stamps that this one fits: a file system that
// counts in steps of 10 ms only writes nanoseconds ending in seven zeros.
// Whole seconds may be FAT's steps of two.
std::int64_t coarsestStepOf(const struct statx_timestamp& time)
{
    if (time.tv_nsec == 0)
        return 2 * nanosecondsPerSecond;
    std::int64_t step = 1;
    for (std::uint32_t rest = time.tv_nsec; rest % 10 == 0; rest /= 10)
        step *= 10;
    return step;
}

// True when every change to the folder after readStart gets time stamps
// other than the ones it has now: it last changed before the step of its
// time stamps in which the reading started. A change within that same step
// would leave its time stamps as they are, so a listing read then is not
// kept.
bool laterChangesShow(const struct statx& folder, const struct timespec& readStart)
{
    const std::int64_t lastChange = std::max(nanosecondsOf(folder.stx_mtime), nanosecondsOf(folder.stx_ctime));
    const std::int64_t step = std::max(coarsestStepOf(folder.stx_mtime), coarsestStepOf(folder.stx_ctime));
    const std::int64_t start = readStart.tv_sec * nanosecondsPerSecond + readStart.tv_nsec;
    return lastChange < start - start % step;
}

bool sameTime(const struct statx_timestamp& a, const struct statx_timestamp& b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

bool lookAt(const std::string& folderPath, struct statx& folder)
{
    return ::statx(AT_FDCWD, folderPath.c_str(), 0, STATX_TYPE | STATX_INO | STATX_MTIME | STATX_CTIME, &folder) == 0;
}

// Names of the same form always share it; others seldom do, and are told
// apart by their forms.
std::uint32_t formHash(std::string_view form)
{
    return static_cast<std::uint32_t>(std::hash<std::string_view>{}(form));
}

bool isDotOrDotDot(std::string_view name)
{
    return name == "." || name == "..";
}

}  // namespace

// A folder's names as they were when it had this identity and these times,
// indexed by a hash of their upper-case forms. Eight bytes per name beside
// the name itself: a folder of 200,000 names fits in a few MiB.
struct FolderListings::Listing {
    struct Name {
        std::uint32_t formHash;
        std::uint32_t offset;  // into names, where it ends with a NUL
    };

    std::string path;
    dev_t device = 0;
    ino_t inode = 0;
    struct statx_timestamp modified {};
    struct statx_timestamp changed {};
    std::string names;
    std::vector<Name> index;  // by formHash, then by the name's bytes
    std::uint64_t lastUse = 0;

    // What it holds; growing may have reserved up to as much again, which
    // stays untouched.
    std::size_t bytes() const { return path.size() + names.size() + index.size() * sizeof(Name); }
    std::string_view nameOf(const Name& name) const { return names.data() + name.offset; }
    bool describes(const struct statx& folder) const
    {
        return device == ::makedev(folder.stx_dev_major, folder.stx_dev_minor) && inode == folder.stx_ino &&
               sameTime(modified, folder.stx_mtime) && sameTime(changed, folder.stx_ctime);
    }
};

FolderListings::FolderListings() = default;

FolderListings::~FolderListings() = default;

FolderListings::Lookup FolderListings::find(const std::string& folderPath, std::string_view name)
{
    struct statx folder {};
    if (!lookAt(folderPath, folder))
        return {namesNothing(errno) ? Outcome::FolderMissing : Outcome::Failed, {}, errno};
    if (!S_ISDIR(folder.stx_mode))
        return {Outcome::NoSuchName};
    upperCase_.formOf(name, nameForm_);
    const Listing* listing = keptListing(folderPath, folder);
    if (!listing)
        return readAndFind(folderPath, folder, name);

    const Listing::Name key{formHash(nameForm_), 0};
    const auto [first, last] =
        std::equal_range(listing->index.begin(), listing->index.end(), key,
                         [](const Listing::Name& a, const Listing::Name& b) { return a.formHash < b.formHash; });
    std::string_view firstSameForm;
    for (auto candidate = first; candidate != last; ++candidate) {
        const std::string_view candidateName = listing->nameOf(*candidate);
        if (candidateName == name)
            return {Outcome::Found, candidateName};
        if (firstSameForm.empty()) {
            upperCase_.formOf(candidateName, candidateForm_);
            if (candidateForm_ == nameForm_)
                firstSameForm = candidateName;
        }
    }
    if (firstSameForm.empty())
        return {Outcome::NoSuchName};
    return {Outcome::Found, firstSameForm};
}

bool FolderListings::isUnchanged(const std::string& folderPath)
{
    struct statx folder {};
    return lookAt(folderPath, folder) && keptListing(folderPath, folder);
}

void FolderListings::forget(dev_t device, ino_t inode)
{
    const auto stale = std::find_if(kept_.begin(), kept_.end(), [&](const Listing& listing) {
        return listing.device == device && listing.inode == inode;
    });
    if (stale == kept_.end())
        return;
    keptBytes_ -= stale->bytes();
    kept_.erase(stale);
}

const FolderListings::Listing* FolderListings::keptListing(const std::string& folderPath, const struct statx& folder)
{
    const auto kept =
        std::find_if(kept_.begin(), kept_.end(), [&](const Listing& listing) { return listing.path == folderPath; });
    if (kept == kept_.end())
        return nullptr;
    if (!kept->describes(folder)) {
        keptBytes_ -= kept->bytes();
        kept_.erase(kept);
        return nullptr;
    }
    kept->lastUse = ++uses_;
    return &*kept;
}

FolderListings::Lookup FolderListings::readAndFind(const std::string& folderPath, const struct statx& folder,
                                                   std::string_view name)
{
    struct timespec readStart {};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &readStart);
    const FileDescriptor directory(::open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!directory.isOpen())
        return {namesNothing(errno) ? Outcome::FolderMissing : Outcome::Failed, {}, errno};

    if (!readBuffer_)
        readBuffer_.reset(new char[readBufferSize]);
    Listing listing;
    bool keeping = laterChangesShow(folder, readStart);
    bool foundAsWritten = false;
    found_.clear();
    bool foundAny = false;
    const int readError = forEachDirectoryEntry(
        directory.get(), {readBuffer_.get(), readBufferSize}, [&](const char* entryText, unsigned char) {
            const std::string_view entryName(entryText);
            if (isDotOrDotDot(entryName) || (foundAsWritten && !keeping))
                return;
            upperCase_.formOf(entryName, candidateForm_);
            if (entryName == name) {
                found_.assign(entryName);
                foundAsWritten = foundAny = true;
            } else if (!foundAsWritten && candidateForm_ == nameForm_ && (!foundAny || entryName < found_)) {
                found_.assign(entryName);
                foundAny = true;
            }
            if (!keeping)
                return;
            listing.index.push_back({formHash(candidateForm_), static_cast<std::uint32_t>(listing.names.size())});
            listing.names.append(entryName).push_back('\0');
            if (listing.bytes() > maxKeptBytes) {
                keeping = false;
                listing = Listing();
            }
        });
    if (readError != 0)
        return {Outcome::Failed, {}, readError};
    if (keeping) {
        listing.path = folderPath;
        listing.device = ::makedev(folder.stx_dev_major, folder.stx_dev_minor);
        listing.inode = folder.stx_ino;
        listing.modified = folder.stx_mtime;
        listing.changed = folder.stx_ctime;
        keep(std::move(listing));
    }
    if (!foundAny)
        return {Outcome::NoSuchName};
    return {Outcome::Found, found_};
}

void FolderListings::keep(Listing listing)
{
    std::sort(listing.index.begin(), listing.index.end(), [&](const Listing::Name& a, const Listing::Name& b) {
        if (a.formHash != b.formHash)
            return a.formHash < b.formHash;
        return listing.nameOf(a) < listing.nameOf(b);
    });
    while (!kept_.empty() && (kept_.size() >= maxKeptFolders || keptBytes_ + listing.bytes() > maxKeptBytes)) {
        const auto leastRecent = std::min_element(
            kept_.begin(), kept_.end(), [](const Listing& a, const Listing& b) { return a.lastUse < b.lastUse; });
        keptBytes_ -= leastRecent->bytes();
        kept_.erase(leastRecent);
    }
    listing.lastUse = ++uses_;
    const std::size_t bytes = listing.bytes();
    kept_.push_back(std::move(listing));
    keptBytes_ += bytes;
}

}  // namespace wrenfold
