#include "find/folder_listings.h"

#include "core/file_descriptor.h"
#include "host/directory_entries.h"
#include "text/name_shape.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <functional>
#include <span>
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

}  // namespace

// A folder's names as they were when it was read, indexed by a hash of their
// upper-case forms. The names lie one after the other, each ending with a
// NUL, in blocks that are never moved once filled, so that reading a folder
// of any size copies no name twice: a name takes its bytes, its NUL and 8
// bytes of index.
struct FolderListings::Listing {
    struct Name {
        std::uint32_t formHash;
        std::uint32_t at;  // the block, then the offset in it
    };
    static constexpr unsigned offsetBits = 20;
    static constexpr std::size_t mostBlocks = std::size_t(1) << (32 - offsetBits);

    // Small folders take small blocks, as a walk down a deep way keeps many
    // of one name each; from the thirteenth on, each takes 1 MiB.
    static std::size_t blockSize(std::size_t block)
    {
        return std::size_t(256) << std::min<std::size_t>(block, offsetBits - 8);
    }

    // False when the name does not fit in what a listing can address.
    bool add(std::string_view name, std::uint32_t hash)
    {
        const std::size_t size = name.size() + 1;
        if (blocks.empty() || lastBlockUsed + size > blockSize(blocks.size() - 1)) {
            if (blocks.size() == mostBlocks || size > blockSize(blocks.size()))
                return false;
            blocks.push_back(std::make_unique_for_overwrite<char[]>(blockSize(blocks.size())));
            blockBytes += blockSize(blocks.size() - 1);
            lastBlockUsed = 0;
        }
        char* at = blocks.back().get() + lastBlockUsed;
        name.copy(at, name.size());
        at[name.size()] = '\0';
        index.push_back({hash, static_cast<std::uint32_t>((blocks.size() - 1) << offsetBits | lastBlockUsed)});
        lastBlockUsed += size;
        return true;
    }

    std::string_view nameOf(const Name& name) const
    {
        return blocks[name.at >> offsetBits].get() + (name.at & ((std::uint32_t(1) << offsetBits) - 1));
    }

    std::size_t bytes() const
    {
        return sizeof(Listing) + blockBytes + index.capacity() * sizeof(Name) +
               shapeHashes.capacity() * sizeof(std::uint32_t);
    }

    WatchHold watched;
    std::vector<std::unique_ptr<char[]>> blocks;
    std::size_t lastBlockUsed = 0;
    std::size_t blockBytes = 0;
    std::vector<Name> index;  // by formHash
    // Of the names' shapes, sorted; made at the first question about one.
    std::vector<std::uint32_t> shapeHashes;
    bool shapesMade = false;
};

FolderListings::FolderListings(FolderWatch& watch) : watch_(watch), kept_(mostKept)
{
}

FolderListings::~FolderListings() = default;

bool FolderListings::isKept(int watchNumber) const
{
    return watchNumber >= 0 && kept_.peek(watchNumber) != nullptr;
}

FolderListings::Listing* FolderListings::use(int watchNumber)
{
    if (watchNumber < 0)
        return nullptr;
    std::unique_ptr<Listing>* kept = kept_.use(watchNumber);
    return kept ? kept->get() : nullptr;
}

namespace {

// The names of listing whose forms hash as form's does.
template <typename Names>
auto sameHash(const Names& index, std::uint32_t hash)
{
    using Name = typename Names::value_type;
    return std::equal_range(index.begin(), index.end(), Name{hash, 0},
                            [](const Name& a, const Name& b) { return a.formHash < b.formHash; });
}

}  // namespace

Status FolderListings::find(int folder, bool readableFromStart, const WatchHold& watched, std::string_view name,
                            std::string_view& found)
{
    found = {};
    const Listing* listing = watched.isHeld() ? use(watched.number()) : nullptr;
    if (!listing)
        if (const Status read = this->read(folder, readableFromStart, watched, listing); !read.ok())
            return read;

    upperCase_.formOf(name, nameForm_);
    const auto [first, last] = sameHash(listing->index, formHash(nameForm_));
    std::string_view firstSameForm;
    for (auto candidate = first; candidate != last; ++candidate) {
        const std::string_view candidateName = listing->nameOf(*candidate);
        if (candidateName == name) {
            found = candidateName;
            return {};
        }
        if (firstSameForm.empty() || candidateName < firstSameForm) {
            upperCase_.formOf(candidateName, candidateForm_);
            if (candidateForm_ == nameForm_)
                firstSameForm = candidateName;
        }
    }
    found = firstSameForm;
    return {};
}

bool FolderListings::mayHoldForm(int watchNumber, std::string_view form)
{
    const Listing* listing = use(watchNumber);
    if (!listing)
        return true;
    const auto [first, last] = sameHash(listing->index, formHash(form));
    for (auto candidate = first; candidate != last; ++candidate) {
        upperCase_.formOf(listing->nameOf(*candidate), candidateForm_);
        if (candidateForm_ == form)
            return true;
    }
    return false;
}

bool FolderListings::mayHoldShape(int watchNumber, std::string_view shape)
{
    Listing* listing = use(watchNumber);
    if (!listing)
        return true;
    if (!listing->shapesMade) {
        const std::size_t before = listing->bytes();
        listing->shapeHashes.reserve(listing->index.size());
        for (const Listing::Name& name : listing->index) {
            upperCase_.formOf(listing->nameOf(name), candidateForm_);
            shapeOfForm(candidateForm_, candidateShape_);
            listing->shapeHashes.push_back(formHash(candidateShape_));
        }
        std::sort(listing->shapeHashes.begin(), listing->shapeHashes.end());
        listing->shapesMade = true;
        keptBytes_ += listing->bytes() - before;
        dropUntilWithinBytes(*listing);
    }
    return std::binary_search(listing->shapeHashes.begin(), listing->shapeHashes.end(), formHash(shape));
}

void FolderListings::changed(int watchNumber)
{
    if (const std::unique_ptr<Listing>* kept = kept_.peek(watchNumber)) {
        keptBytes_ -= (*kept)->bytes();
        kept_.erase(watchNumber);
    }
}

void FolderListings::dropAll()
{
    kept_.clear();
    keptBytes_ = 0;
}

Status FolderListings::read(int folder, bool readableFromStart, const WatchHold& watched, const Listing*& kept)
{
    FileDescriptor reopened;
    if (!readableFromStart) {
        reopened = FileDescriptor(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!reopened.isOpen())
            return Status::failed("open a folder to list it", errno);
    }
    if (!readBuffer_)
        readBuffer_.reset(new char[readBufferSize]);
    auto listing = std::make_unique<Listing>();
    bool fits = true;
    const Status listed =
        forEachDirectoryEntry(readableFromStart ? folder : reopened.get(), {readBuffer_.get(), readBufferSize},
                              [&](const char* entryText, unsigned char) {
                                  const std::string_view entryName(entryText);
                                  if (entryName == "." || entryName == "..")
                                      return;
                                  upperCase_.formOf(entryName, candidateForm_);
                                  fits = fits && listing->add(entryName, formHash(candidateForm_));
                              });
    if (!listed.ok())
        return listed;
    if (!fits)
        return Status::failed("list a folder", EOVERFLOW);
    std::sort(listing->index.begin(), listing->index.end(),
              [](const Listing::Name& a, const Listing::Name& b) { return a.formHash < b.formHash; });
    listing->watched = watch_.hold(watched);
    if (!listing->watched.isHeld()) {
        // Unwatched, a change would go unseen: used for this name only.
        unkept_ = std::move(listing);
        kept = unkept_.get();
        return {};
    }
    unkept_.reset();
    const int watchNumber = listing->watched.number();
    changed(watchNumber);
    keptBytes_ += listing->bytes();
    // The cache drops the least recently used one past its count; its bytes go with it.
    if (kept_.size() == mostKept)
        dropLeastRecent();
    Listing* inUse = kept_.keep(watchNumber, std::move(listing)).get();
    dropUntilWithinBytes(*inUse);
    kept = inUse;
    return {};
}

void FolderListings::dropUntilWithinBytes(const Listing& inUse)
{
    while (keptBytes_ - inUse.bytes() > keptBytesBeside && dropLeastRecent()) {
    }
}

bool FolderListings::dropLeastRecent()
{
    bool dropped = false;
    std::size_t bytes = 0;
    kept_.visitLeastRecentFirst([&](int, const std::unique_ptr<Listing>& listing) {
        bytes = listing->bytes();
        return false;
    });
    if (kept_.size() > 1 && kept_.dropLeastRecent()) {
        keptBytes_ -= bytes;
        dropped = true;
    }
    return dropped;
}

}  // namespace wrenfold
