#include "find/folder_listings.h"

#include "core/file_descriptor.h"
#include "host/directory_entries.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <vector>

namespace wrenfold {
namespace {

constexpr std::size_t readBufferSize = 32 * 1024;

// Names of the same form always share it; others seldom do, and are told
// apart by their forms.
std::uint32_t formHash(std::string_view form)
{
    return static_cast<std::uint32_t>(std::hash<std::string_view>{}(form));
}

bool sameTime(const struct timespec& a, const struct timespec& b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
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

    Identity identity{};
    struct timespec modified {};
    struct timespec changed {};
    int watchNumber = -1;
    std::string names;
    std::vector<Name> index;  // by formHash, then by the name's bytes

    std::size_t bytes() const { return sizeof(Listing) + names.size() + index.size() * sizeof(Name); }
    std::string_view nameOf(const Name& name) const { return names.data() + name.offset; }
    bool describes(const struct stat& folder) const
    {
        return identity == Identity{folder.st_dev, folder.st_ino} && sameTime(modified, folder.st_mtim) &&
               sameTime(changed, folder.st_ctim);
    }
};

std::size_t FolderListings::IdentityHash::operator()(const Identity& identity) const noexcept
{
    return std::hash<std::uint64_t>{}(static_cast<std::uint64_t>(identity.inode) * 0x9E3779B97F4A7C15ull ^
                                      static_cast<std::uint64_t>(identity.device));
}

FolderListings::FolderListings() = default;

FolderListings::~FolderListings() = default;

Status FolderListings::find(int folder, bool readableFromStart, int watchNumber, std::string_view name,
                            std::string_view& found)
{
    found = {};
    struct stat status {};
    if (::fstat(folder, &status) != 0)
        return Status::failed("look at a folder (fstat)", errno);
    const Listing* listing = nullptr;
    if (const auto kept = byIdentity_.find({status.st_dev, status.st_ino}); kept != byIdentity_.end()) {
        if (kept->second->describes(status)) {
            kept_.splice(kept_.begin(), kept_, kept->second);
            listing = &*kept->second;
        } else {
            drop(kept->second);
        }
    }
    if (!listing) {
        if (const Status read = this->read(folder, readableFromStart, watchNumber, status, listing); !read.ok())
            return read;
    }

    upperCase_.formOf(name, nameForm_);
    const Listing::Name key{formHash(nameForm_), 0};
    const auto [first, last] =
        std::equal_range(listing->index.begin(), listing->index.end(), key,
                         [](const Listing::Name& a, const Listing::Name& b) { return a.formHash < b.formHash; });
    std::string_view firstSameForm;
    for (auto candidate = first; candidate != last; ++candidate) {
        const std::string_view candidateName = listing->nameOf(*candidate);
        if (candidateName == name) {
            found = candidateName;
            return {};
        }
        if (firstSameForm.empty()) {
            upperCase_.formOf(candidateName, candidateForm_);
            if (candidateForm_ == nameForm_)
                firstSameForm = candidateName;
        }
    }
    found = firstSameForm;
    return {};
}

void FolderListings::changed(int watchNumber)
{
    for (auto listing = kept_.begin(); listing != kept_.end();) {
        const auto next = std::next(listing);
        if (watchNumber == -1 || listing->watchNumber == watchNumber)
            drop(listing);
        listing = next;
    }
}

Status FolderListings::read(int folder, bool readableFromStart, int watchNumber, const struct stat& status,
                            const Listing*& kept)
{
    FileDescriptor reopened;
    if (!readableFromStart) {
        reopened = FileDescriptor(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!reopened.isOpen())
            return Status::failed("open a folder to list it", errno);
    }
    const int directory = readableFromStart ? folder : reopened.get();
    if (!readBuffer_)
        readBuffer_.reset(new char[readBufferSize]);
    Listing listing;
    listing.identity = {status.st_dev, status.st_ino};
    listing.modified = status.st_mtim;
    listing.changed = status.st_ctim;
    listing.watchNumber = watchNumber;
    const int readError = forEachDirectoryEntry(
        directory, {readBuffer_.get(), readBufferSize}, [&](const char* entryText, unsigned char) {
            const std::string_view entryName(entryText);
            if (entryName == "." || entryName == "..")
                return;
            upperCase_.formOf(entryName, candidateForm_);
            listing.index.push_back({formHash(candidateForm_), static_cast<std::uint32_t>(listing.names.size())});
            listing.names.append(entryName).push_back('\0');
        });
    if (readError != 0)
        return Status::failed("list a folder (getdents64)", readError);
    std::sort(listing.index.begin(), listing.index.end(), [&](const Listing::Name& a, const Listing::Name& b) {
        if (a.formHash != b.formHash)
            return a.formHash < b.formHash;
        return listing.nameOf(a) < listing.nameOf(b);
    });
    if (watchNumber < 0) {
        // Unwatched, a change would go unseen: used for this name only.
        unkept_ = std::make_unique<Listing>(std::move(listing));
        kept = unkept_.get();
        return {};
    }
    unkept_.reset();
    keptBytes_ += listing.bytes();
    kept_.push_front(std::move(listing));
    byIdentity_[kept_.front().identity] = kept_.begin();
    dropLeastRecentBeside(kept_.front());
    kept = &kept_.front();
    return {};
}

void FolderListings::dropLeastRecentBeside(const Listing& inUse)
{
    while (kept_.size() > 1 && keptBytes_ - inUse.bytes() > keptBytesBeside)
        drop(std::prev(kept_.end()));
}

void FolderListings::drop(Kept::iterator listing)
{
    keptBytes_ -= listing->bytes();
    byIdentity_.erase(listing->identity);
    kept_.erase(listing);
}

}  // namespace wrenfold
