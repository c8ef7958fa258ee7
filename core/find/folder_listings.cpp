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

    // Small folders take small blocks; from the ninth on, each takes 1 MiB.
    static std::size_t blockSize(std::size_t block)
    {
        return std::size_t(4096) << std::min<std::size_t>(block, offsetBits - 12);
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

    // Sorts names by formHash in place, a byte of it at a time from the top;
    // the few names of one hash are left in any order, which a lookup sorts
    // out itself. A comparison sort of a large folder's random hashes
    // mispredicts about every other branch: it took two to three times as
    // long, with no more memory.
    static void sortByHash(std::span<Name> names, unsigned shift = 24)
    {
        if (names.size() <= 64) {
            std::sort(names.begin(), names.end(), [](Name a, Name b) { return a.formHash < b.formHash; });
            return;
        }
        const auto byteOf = [shift](Name name) { return (name.formHash >> shift) & 0xFF; };
        std::array<std::size_t, 256> counts{};
        for (const Name& name : names)
            ++counts[byteOf(name)];
        // Each name goes to the next free place of its byte's range.
        std::array<std::size_t, 256> next{};
        std::array<std::size_t, 256> end{};
        for (std::size_t byte = 0, at = 0; byte < 256; at += counts[byte], ++byte) {
            next[byte] = at;
            end[byte] = at + counts[byte];
        }
        for (std::size_t byte = 0; byte < 256; ++byte)
            while (next[byte] < end[byte]) {
                Name& name = names[next[byte]];
                if (byteOf(name) == byte)
                    ++next[byte];
                else
                    std::swap(name, names[next[byteOf(name)]++]);
            }
        if (shift == 0)
            return;
        for (std::size_t byte = 0, at = 0; byte < 256; at += counts[byte], ++byte)
            if (counts[byte] > 1)
                sortByHash(names.subspan(at, counts[byte]), shift - 8);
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

FolderListings::FolderListings(FolderWatch& watch) : watch_(watch)
{
}

FolderListings::~FolderListings() = default;

bool FolderListings::isKept(int watchNumber) const
{
    return watchNumber >= 0 && byWatch_.contains(watchNumber);
}

Status FolderListings::find(int folder, bool readableFromStart, const WatchHold& watched, std::string_view name,
                            std::string_view& found)
{
    found = {};
    const Listing* listing = nullptr;
    if (const auto kept = byWatch_.find(watched.number()); watched.isHeld() && kept != byWatch_.end()) {
        kept_.splice(kept_.begin(), kept_, kept->second);
        listing = &*kept->second;
    } else if (const Status read = this->read(folder, readableFromStart, watched, listing); !read.ok()) {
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
    const auto kept = byWatch_.find(watchNumber);
    if (watchNumber < 0 || kept == byWatch_.end())
        return true;
    const Listing& listing = *kept->second;
    const Listing::Name key{formHash(form), 0};
    const auto [first, last] =
        std::equal_range(listing.index.begin(), listing.index.end(), key,
                         [](const Listing::Name& a, const Listing::Name& b) { return a.formHash < b.formHash; });
    for (auto candidate = first; candidate != last; ++candidate) {
        upperCase_.formOf(listing.nameOf(*candidate), candidateForm_);
        if (candidateForm_ == form)
            return true;
    }
    return false;
}

bool FolderListings::mayHoldShape(int watchNumber, std::string_view shape)
{
    const auto kept = byWatch_.find(watchNumber);
    if (watchNumber < 0 || kept == byWatch_.end())
        return true;
    Listing& listing = *kept->second;
    if (!listing.shapesMade) {
        const std::size_t before = listing.bytes();
        listing.shapeHashes.reserve(listing.index.size());
        for (const Listing::Name& name : listing.index) {
            upperCase_.formOf(listing.nameOf(name), candidateForm_);
            shapeOfForm(candidateForm_, candidateShape_);
            listing.shapeHashes.push_back(formHash(candidateShape_));
        }
        std::sort(listing.shapeHashes.begin(), listing.shapeHashes.end());
        listing.shapesMade = true;
        keptBytes_ += listing.bytes() - before;
    }
    return std::binary_search(listing.shapeHashes.begin(), listing.shapeHashes.end(), formHash(shape));
}

void FolderListings::changed(int watchNumber)
{
    if (watchNumber == -1) {
        while (!kept_.empty())
            drop(kept_.begin());
        return;
    }
    if (const auto kept = byWatch_.find(watchNumber); kept != byWatch_.end())
        drop(kept->second);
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
    Listing::sortByHash(listing->index);
    listing->watched = watch_.hold(watched);
    if (!listing->watched.isHeld()) {
        // Unwatched, a change would go unseen: used for this name only.
        unkept_ = std::move(listing);
        kept = unkept_.get();
        return {};
    }
    unkept_.reset();
    keptBytes_ += listing->bytes();
    kept_.push_front(std::move(*listing));
    byWatch_[kept_.front().watched.number()] = kept_.begin();
    dropLeastRecentBeside(kept_.front());
    kept = &kept_.front();
    return {};
}

void FolderListings::dropLeastRecentBeside(const Listing& inUse)
{
    while (kept_.size() > 1 && (kept_.size() > mostKept || keptBytes_ - inUse.bytes() > keptBytesBeside))
        drop(std::prev(kept_.end()));
}

bool FolderListings::dropLeastRecent()
{
    if (kept_.size() < 2)
        return false;
    drop(std::prev(kept_.end()));
    return true;
}

void FolderListings::drop(Kept::iterator listing)
{
    keptBytes_ -= listing->bytes();
    byWatch_.erase(listing->watched.number());
    kept_.erase(listing);
}

}  // namespace wrenfold
