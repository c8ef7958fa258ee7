#include "find/read_ahead.h"

#include "host/host_path.h"
#include "host/io_ring.h"
#include "log/entry_rules.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <new>
#include <vector>

namespace wrenfold {

// Deep enough that the device has many requests at once, and little enough
// that the files read ahead stay in the cache until their turn.
const std::size_t ReadAhead::depth = 128;

// The number every architecture gives it, where the C library's headers do
// not have it yet.
#if defined(SYS_cachestat)
const long ReadAhead::cacheStatCall = SYS_cachestat;
#else
const long ReadAhead::cacheStatCall = 451;
#endif

namespace {

// The start of each file: enough for a small file whole, while a large one
// is read ahead by the kernel anyway once its copy reads it in order.
constexpr off_t bytesAsked = 1 << 20;

// At most this many entries pass without a request after a cached file.
constexpr unsigned longestPass = 1024;

// After this many requests in a row found nothing to ask for, the next ones
// are made by plain calls until one finds a file the cache lacks: a warm
// cache then leaves the kernel's thread asleep, which spins a while for
// every request it wakes for.
constexpr unsigned passesBeforePlainCalls = 4;

// How long the kernel's thread looks for requests after the last one.
constexpr unsigned pollingMilliseconds = 2;

// Fewer descriptors to spare than this, and the ring is not worth its while:
// the requests go by plain calls, which hold none while the run copies.
constexpr std::size_t fewestDescriptorsForTheRing = 8;

// The budget of descriptors is reckoned again after this many requests.
constexpr unsigned requestsBetweenBudgets = 128;

// What the close after a read ahead answers with, to tell it from the rest.
constexpr std::uint64_t closeAnswer = ~std::uint64_t{0};

// Inside the root: neither ".." nor a symbolic link leads out of it, and no
// /proc link leads to a file open elsewhere.
open_how foundInsideTheRoot()
{
    open_how how{};
    how.flags = O_PATH | O_CLOEXEC;
    how.resolve = RESOLVE_IN_ROOT | RESOLVE_NO_MAGICLINKS;
    return how;
}

// The regular file found, open for reading, or nothing. Only a regular file
// off pseudo file systems, by its own descriptor, is opened: never a FIFO,
// socket or device. accessTimeKept says whether reading it leaves its access
// time, which its copy takes from it, as it is.
FileDescriptor openForReading(const Handle& found, bool& accessTimeKept)
{
    FileDescriptor readable;
    if (found.status().st_size == 0 ||
        !found.reopenKeepingAccessTime(O_RDONLY | O_NONBLOCK, readable, accessTimeKept).ok())
        return {};
    return readable;
}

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

}  // namespace

// True when the file's first byte is in the cache: then its rest most likely
// is too. Asked without reading where the kernel can, since a read that
// misses would start the disk in this thread; else read without waiting,
// and only where that keeps the access time.
bool ReadAhead::isCached(int readable, bool accessTimeKept)
{
    if (canAskCache_) {
        CacheStatRange firstByte{0, 1};
        CacheStat cache{};
        if (::syscall(cacheStatCall, readable, &firstByte, &cache, 0) == 0)
            return cache.cached > 0;
        canAskCache_ = false;
    }
    char byte;
    struct iovec one = {&byte, 1};
    return accessTimeKept && ::preadv2(readable, &one, 1, 0, RWF_NOWAIT) == 1;
}

// Requests through io_uring: the opens run in the kernel, many at once, and
// each read ahead is linked to the close of its descriptor.
class ReadAhead::Ring {
public:
    // Null where the kernel refuses io_uring or a step of it.
    static std::unique_ptr<Ring> make()
    {
        // Best where the kernel's own thread takes the requests from the
        // ring: then the run's thread neither enters the kernel for them nor
        // wakes the kernel's workers. That thread sleeps soon after the last
        // request. Else a ring the run's thread submits to.
        auto io = IoRing::make(2 * ReadAhead::depth,
                               {IORING_SETUP_SQPOLL, IORING_SETUP_COOP_TASKRUN | IORING_SETUP_SINGLE_ISSUER, 0},
                               pollingMilliseconds, {IORING_OP_OPENAT2, IORING_OP_FADVISE, IORING_OP_CLOSE});
        if (!io)
            return nullptr;
        return std::unique_ptr<Ring>(new (std::nothrow) Ring(std::move(io)));
    }
    Ring(const Ring&) = delete;
    Ring& operator=(const Ring&) = delete;
    ~Ring()
    {
        while (inFlight_ > 0) {
            io_uring_cqe* completion = nullptr;
            if (io_uring_wait_cqe(ring(), &completion) != 0)
                break;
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

    void open(int root, const std::string& path)
    {
        const std::size_t slot = freeSlots_.back();
        io_uring_sqe* entry = submissionEntry();
        if (!entry)
            return;
        freeSlots_.pop_back();
        slots_[slot].path.assign(path);
        slots_[slot].how = foundInsideTheRoot();
        io_uring_prep_openat2(entry, root, slots_[slot].path.c_str(), &slots_[slot].how);
        io_uring_sqe_set_data64(entry, slot + 1);
        ++inFlight_;
        ++descriptorsHeld_;
    }

    // Asks for the start of readable and closes it after, even should the advice fail.
    void readAhead(FileDescriptor readable, off_t size)
    {
        io_uring_sqe* advice = submissionEntry();
        io_uring_sqe* close = advice ? submissionEntry() : nullptr;
        if (!close)
            return;
        // From here the ring closes it.
        const int fd = readable.release();
        io_uring_prep_fadvise(advice, fd, 0, std::min(size, bytesAsked), POSIX_FADV_WILLNEED);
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
        slots_.resize(ReadAhead::depth);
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

ReadAhead::ReadAhead(DriveRoot& drive, std::string logPath, int log, off_t logEnd, std::size_t runReserve)
    : drive_(drive),
      logPath_(std::move(logPath)),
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
    struct rlimit limit {};
    const auto open = drive_.descriptors().openCount();
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || !open)
        return 0;
    const std::size_t held = ring_ ? ring_->descriptorsHeld() : 0;
    const std::size_t others = *open > held ? *open - held : 0;
    const std::size_t needed = others + runReserve_;
    if (limit.rlim_cur <= needed)
        return 0;
    return std::min<std::size_t>(limit.rlim_cur - needed, depth);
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
        const auto path = sourceBelowRoot(entrySourcePath(logPath_, line->text));
        if (path && !path->empty())
            request(*path);
    }
}

void ReadAhead::request(const std::string& path)
{
    if (ring_ && budget_ >= fewestDescriptorsForTheRing && passedInARow_ < passesBeforePlainCalls) {
        ring_->open(drive_.fd(), path);
        if (++requestsSinceBudget_ == requestsBetweenBudgets) {
            requestsSinceBudget_ = 0;
            budget_ = descriptorBudget();
        }
        return;
    }
    Handle found;
    if (!drive_.find(path, true, found).ok())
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
    bool accessTimeKept = false;
    FileDescriptor readable = openForReading(found, accessTimeKept);
    if (!readable.isOpen())
        return;
    if (isCached(readable.get(), accessTimeKept)) {
        passOver();
        return;
    }
    passedInARow_ = 0;
    entriesToPass_ = 0;
    const off_t size = found.status().st_size;
    if (ring_) {
        ring_->readAhead(std::move(readable), size);
        return;
    }
    ::posix_fadvise(readable.get(), 0, std::min(size, bytesAsked), POSIX_FADV_WILLNEED);
}

void ReadAhead::passOver()
{
    entriesToPass_ = std::min(1u << std::min(passedInARow_, 10u), longestPass);
    ++passedInARow_;
}

}  // namespace wrenfold
