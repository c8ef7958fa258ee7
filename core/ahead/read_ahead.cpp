#include "ahead/read_ahead.h"

#include "host/io_ring.h"
#include "log/entry_rules.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <new>
#include <vector>

namespace wrenfold {
namespace {

// A small file whole, and the start of a large one, whose copy then reads
// it in order, which the kernel reads ahead itself: more would only push
// the next files out of the cache on a machine short of memory.
constexpr off_t mostBytesAsked = off_t(16) << 20;

// At most this many entries pass without a request after cached files in a
// row: a warm re-run asks for few, and still finds a cold stretch soon.
constexpr unsigned longestPass = 1024;

// Fewer descriptors to spare than this, and the ring is not worth its while:
// the requests go by plain calls, which hold none while the run copies.
constexpr std::size_t fewestDescriptorsForTheRing = 8;

// What the close after a read ahead answers with, to tell it from the rest.
constexpr std::uint64_t closeAnswer = ~std::uint64_t{0};

// The kernel's answer to how much of a range of a file is cached.
struct CacheStatRange {
    std::uint64_t offset;
    std::uint64_t length;
};
struct CacheStat {
    std::uint64_t cached;
    std::uint64_t dirty;
    std::uint64_t writeback;
    std::uint64_t evicted;
    std::uint64_t recentlyEvicted;
};

off_t bytesAskedOf(off_t size)
{
    return std::min(size, mostBytesAsked);
}

}  // namespace

// By the number every architecture gives it, where the C library's headers
// do not have it yet.
#if defined(SYS_cachestat)
const long ReadAhead::cacheStatCall = SYS_cachestat;
#else
const long ReadAhead::cacheStatCall = 451;
#endif

// Requests through io_uring: the opens run in the kernel, many at once, and
// each read ahead is linked to the close of its descriptor.
class ReadAhead::Ring {
public:
    // Null where the kernel refuses io_uring or a step of it.
    static std::unique_ptr<Ring> make()
    {
        auto io = IoRing::make(4 * ReadAhead::depth, {IORING_SETUP_COOP_TASKRUN | IORING_SETUP_SINGLE_ISSUER, 0}, 0,
                               {IORING_OP_OPENAT2, IORING_OP_FADVISE, IORING_OP_CLOSE});
        if (!io)
            return nullptr;
        return std::unique_ptr<Ring>(new (std::nothrow) Ring(std::move(io)));
    }
    Ring(const Ring&) = delete;
    Ring& operator=(const Ring&) = delete;
    ~Ring()
    {
        // What was asked but not yet handed to the kernel would never complete.
        submit();
        while (inFlight_ > 0) {
            io_uring_cqe* completion = nullptr;
            if (io_uring_wait_cqe(ring(), &completion) != 0)
                break;
            // An open that completed after the last collection holds a descriptor.
            if (completion->user_data != 0 && completion->user_data != closeAnswer && completion->res >= 0)
                ::close(completion->res);
            io_uring_cqe_seen(ring(), completion);
            --inFlight_;
        }
    }

    // Room for one more open and what follows it, holding at most budget descriptors.
    bool hasRoom(std::size_t budget) const
    {
        return !freeSlots_.empty() && inFlight_ + 3 <= completionRoom_ && descriptorsHeld_ < budget;
    }
    // The descriptors its requests hold or will: an open's, until it is
    // collected, and a file's read ahead, until its close is done.
    std::size_t descriptorsHeld() const { return descriptorsHeld_; }

    // Opens path in folder, O_PATH, following its last link where
    // followLast, resolving as resolve says.
    void open(int folder, const std::string& path, bool followLast, std::uint64_t resolve)
    {
        // A line's second open may find every slot taken by the first.
        if (freeSlots_.empty())
            return;
        io_uring_sqe* entry = submissionEntry();
        if (!entry)
            return;
        const std::size_t slot = freeSlots_.back();
        freeSlots_.pop_back();
        slots_[slot].path.assign(path);
        slots_[slot].how = {};
        slots_[slot].how.flags = static_cast<std::uint64_t>(O_PATH | O_CLOEXEC | (followLast ? 0 : O_NOFOLLOW));
        slots_[slot].how.resolve = resolve;
        io_uring_prep_openat2(entry, folder, slots_[slot].path.c_str(), &slots_[slot].how);
        io_uring_sqe_set_data64(entry, slot + 1);
        ++inFlight_;
        ++descriptorsHeld_;
    }

    // Asks for the first bytes of readable and closes it after, even should
    // the advice fail.
    void readAhead(FileDescriptor readable, off_t bytes)
    {
        // Both entries or neither: an entry taken and left unprepared would
        // still be handed to the kernel with whatever it held before.
        if (io_uring_sq_space_left(ring()) < 2)
            io_uring_submit(ring());
        if (io_uring_sq_space_left(ring()) < 2)
            return;
        io_uring_sqe* advice = io_uring_get_sqe(ring());
        io_uring_sqe* close = io_uring_get_sqe(ring());
        // From here the ring closes it.
        const int fd = readable.release();
        io_uring_prep_fadvise(advice, fd, 0, bytes, POSIX_FADV_WILLNEED);
        io_uring_sqe_set_data64(advice, 0);
        advice->flags |= IOSQE_IO_HARDLINK;
        io_uring_prep_close(close, fd);
        io_uring_sqe_set_data64(close, closeAnswer);
        inFlight_ += 2;
        ++descriptorsHeld_;
    }

    // Hands what every open so far gave to found: a descriptor, or none.
    template <typename Found>
    void collect(Found found)
    {
        io_uring_cqe* completion = nullptr;
        while (io_uring_peek_cqe(ring(), &completion) == 0) {
            const auto data = completion->user_data;
            const int result = completion->res;
            io_uring_cqe_seen(ring(), completion);
            --inFlight_;
            if (data == 0)
                continue;
            // Either the file read ahead is closed, or the open is handed on.
            --descriptorsHeld_;
            if (data == closeAnswer)
                continue;
            freeSlots_.push_back(data - 1);
            found(FileDescriptor(result >= 0 ? result : -1));
        }
    }

    void submit()
    {
        if (io_uring_sq_ready(ring()) > 0)
            io_uring_submit(ring());
    }

private:
    struct Slot {
        std::string path;
        open_how how;
    };

    explicit Ring(std::unique_ptr<IoRing> io) : io_(std::move(io)), completionRoom_(io_->completionRoom())
    {
        // A source and its earlier copy for each line ahead.
        slots_.resize(2 * ReadAhead::depth);
        for (std::size_t slot = 0; slot < slots_.size(); ++slot) {
            slots_[slot].path.reserve(PATH_MAX);
            freeSlots_.push_back(slots_.size() - 1 - slot);
        }
    }

    io_uring* ring() { return io_->get(); }

    io_uring_sqe* submissionEntry()
    {
        io_uring_sqe* entry = io_uring_get_sqe(ring());
        if (!entry) {
            io_uring_submit(ring());
            entry = io_uring_get_sqe(ring());
        }
        return entry;
    }

    std::unique_ptr<IoRing> io_;
    unsigned completionRoom_ = 0;
    unsigned inFlight_ = 0;
    std::size_t descriptorsHeld_ = 0;
    std::vector<Slot> slots_;
    std::vector<std::size_t> freeSlots_;
};

ReadAhead::ReadAhead(DriveRoot& drive, SourceFinder& finder, const OutputDirectory& output, int log, off_t logEnd,
                     std::size_t runReserve)
    : drive_(drive),
      finder_(finder),
      output_(output),
      runReserve_(runReserve),
      reader_(log, LineReader::defaultChunkSize, logEnd)
{
    // Nothing is read ahead where files cannot be opened by their descriptors.
    if (!drive_.canReopen())
        logEnded_ = true;
    // io_uring resolves paths itself: only where the kernel's own call may.
    else if (drive_.kernelResolves() && descriptorBudget() >= fewestDescriptorsForTheRing)
        ring_ = Ring::make();
    budget_ = descriptorBudget();
}

std::size_t ReadAhead::descriptorBudget() const
{
    const std::size_t held = ring_ ? ring_->descriptorsHeld() : 0;
    return std::min<std::size_t>(drive_.descriptors().spareBeyond(runReserve_, held), 2 * depth);
}

ReadAhead::~ReadAhead() = default;

void ReadAhead::entryReached(std::uint64_t line, const LinePosition& next) noexcept
{
    if (outOfMemory_)
        return;
    try {
        if (ring_)
            ring_->collect([this](FileDescriptor found) { readAheadOf(std::move(found)); });
        // Lines the run passed over since its last entry are not read twice.
        if (line_ <= line) {
            reader_.restartAt(next);
            line_ = line;
            logEnded_ = false;
        }
        aheadOfTheRun(line);
        if (ring_)
            ring_->submit();
    } catch (const std::bad_alloc&) {
        // A hint is not worth the run's memory.
        outOfMemory_ = true;
    }
}

void ReadAhead::aheadOfTheRun(std::uint64_t runLine)
{
    while (!logEnded_ && line_ < runLine + depth && (!ring_ || ring_->hasRoom(budget_))) {
        const auto line = reader_.next();
        if (!line) {
            logEnded_ = true;
            return;
        }
        ++line_;
        if (classifyLine(line->text) != LineKind::FileEntry || line->truncated)
            continue;
        if (entriesToPass_ > 0) {
            --entriesToPass_;
            continue;
        }
        // Where the run will find it, by the same rules and what is kept.
        if (!finder_.placeAhead(line->text, place_)) {
            passOver();
            continue;
        }
        request(Kind::Source, place_.belowRoot);
        // The earlier copy the run will compare it with, where there is one.
        if (output_.folderForLooks() >= 0 && output_.heldAtStart(place_.copyName))
            request(Kind::EarlierCopy, place_.copyName);
    }
}

void ReadAhead::request(Kind kind, const std::string& path)
{
    const int folder = kind == Kind::Source ? drive_.fd() : output_.folderForLooks();
    if (ring_ && budget_ >= fewestDescriptorsForTheRing) {
        // Inside the root for a source; one name below the output directory for a copy.
        if (kind == Kind::Source)
            ring_->open(folder, path, true, RESOLVE_IN_ROOT | RESOLVE_NO_MAGICLINKS);
        else
            ring_->open(folder, path, false, RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS | RESOLVE_NO_SYMLINKS);
        if (++requestsSinceBudget_ == depth) {
            requestsSinceBudget_ = 0;
            budget_ = descriptorBudget();
        }
        return;
    }
    Handle found;
    const Status looked =
        kind == Kind::Source ? drive_.find(path, true, found) : drive_.lookAt(folder, path, false, found);
    if (!looked.ok())
        passOver();
    else
        readAheadOf(found);
}

void ReadAhead::readAheadOf(FileDescriptor found)
{
    Handle handle;
    if (!found.isOpen() || !drive_.handleFor(std::move(found), handle).ok()) {
        passOver();
        return;
    }
    readAheadOf(handle);
}

void ReadAhead::readAheadOf(const Handle& found)
{
    const off_t bytes = bytesAskedOf(found.status().st_size);
    bool accessTimeKept = false;
    FileDescriptor readable;
    if (bytes == 0 || !found.reopenKeepingAccessTime(O_RDONLY | O_NONBLOCK, readable, accessTimeKept).ok())
        return;
    if (isCached(readable.get(), bytes, accessTimeKept)) {
        passOver();
        return;
    }
    passedInARow_ = 0;
    entriesToPass_ = 0;
    if (ring_) {
        ring_->readAhead(std::move(readable), bytes);
        return;
    }
    ::posix_fadvise(readable.get(), 0, bytes, POSIX_FADV_WILLNEED);
}

// True when every page asked for is in the cache. Asked without reading
// where the kernel can, since a read that misses would start the disk in
// this thread; else the start is read without waiting, and only where that
// keeps the access time.
bool ReadAhead::isCached(int readable, off_t size, bool accessTimeKept)
{
    if (canAskCache_) {
        CacheStatRange range{0, static_cast<std::uint64_t>(size)};
        CacheStat cache{};
        if (::syscall(cacheStatCall, readable, &range, &cache, 0) == 0) {
            const auto pageSize = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
            return cache.cached >= (static_cast<std::uint64_t>(size) + pageSize - 1) / pageSize;
        }
        canAskCache_ = false;
    }
    char byte;
    struct iovec one = {&byte, 1};
    return accessTimeKept && ::preadv2(readable, &one, 1, 0, RWF_NOWAIT) == 1;
}

void ReadAhead::passOver()
{
    entriesToPass_ = std::min(1u << std::min(passedInARow_, 10u), longestPass);
    ++passedInARow_;
}

}  // namespace wrenfold
