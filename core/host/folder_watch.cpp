/*
 * Counts holds on inotify watches and turns kernel events into watch numbers for a caller.
 * FolderWatch keeps one count per number, which each WatchHold raises and release lowers. The
 * changes loop first asks mayHaveChanges, which looks at completions in a ring or else polls, and
 * then drains events through nextChange. A hold that is not empty points back at its FolderWatch,
 * which must therefore outlive it.
 */
#include "host/folder_watch.h"

#include "host/descriptor_folder.h"
#include "host/io_ring.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <new>
#include <utility>

namespace wrenfold {
namespace {

// Every change that could make a name be found elsewhere or not at all.
constexpr std::uint32_t watchedChanges =
    IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

}  // namespace

// A ring with a poll of each descriptor that stays armed: its completions
// are the notices.
class FolderWatch::Notices {
public:
    // Null where the kernel refuses io_uring or polls that stay armed.
    static std::unique_ptr<Notices> make(int inotify, int mountTable)
    {
        auto io = IoRing::make(4, {0}, 0, {IORING_OP_POLL_ADD});
        if (!io)
            return nullptr;
        auto notices = std::unique_ptr<Notices>(new (std::nothrow) Notices(std::move(io), inotify, mountTable));
        // If either poll cannot be armed the ring is dropped, and mayHaveChanges falls back to
        // plain poll.
        if (!notices || !notices->arm(inotify, POLLIN, inotifyNotice) ||
            !notices->arm(mountTable, POLLPRI, mountsNotice))
            return nullptr;
        return notices;
    }
    Notices(const Notices&) = delete;
    Notices& operator=(const Notices&) = delete;

    // Takes the notices posted since the last call.
    void collect(bool& inotifyHasNews, bool& mountsChanged)
    {
        io_uring_cqe* completion = nullptr;
        while (io_uring_peek_cqe(io_->get(), &completion) == 0) {
            const bool isInotify = completion->user_data == inotifyNotice;
            (isInotify ? inotifyHasNews : mountsChanged) = true;
            // The kernel may end a poll; then it is armed again.
            const bool ended = (completion->flags & IORING_CQE_F_MORE) == 0;
            // The notice and the flags are read before this call, which gives the slot back to the
            // kernel for reuse.
            io_uring_cqe_seen(io_->get(), completion);
            if (ended)
                arm(isInotify ? inotify_ : mountTable_, isInotify ? POLLIN : POLLPRI,
                    isInotify ? inotifyNotice : mountsNotice);
        }
    }

private:
    static constexpr std::uint64_t inotifyNotice = 1;
    static constexpr std::uint64_t mountsNotice = 2;

    Notices(std::unique_ptr<IoRing> io, int inotify, int mountTable)
        : io_(std::move(io)), inotify_(inotify), mountTable_(mountTable)
    {
    }

    bool arm(int fd, unsigned events, std::uint64_t notice)
    {
        io_uring_sqe* entry = io_uring_get_sqe(io_->get());
        if (!entry)
            return false;
        io_uring_prep_poll_multishot(entry, fd, events);
        io_uring_sqe_set_data64(entry, notice);
        return io_uring_submit(io_->get()) == 1;
    }

    std::unique_ptr<IoRing> io_;
    int inotify_;
    int mountTable_;
};

FolderWatch::FolderWatch()
    : inotify_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)),
      mountTable_(::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC))
{
    // Without the mount table, a mount over a folder would go unseen, so inotify is closed too;
    // watch and mayHaveChanges then give up at their first test.
    if (!mountTable_.isOpen())
        inotify_ = FileDescriptor();
    if (inotify_.isOpen())
        notices_ = Notices::make(inotify_.get(), mountTable_.get());
}

FolderWatch::~FolderWatch() = default;

WatchHold::WatchHold(WatchHold&& other) noexcept
    : watch_(std::exchange(other.watch_, nullptr)), number_(std::exchange(other.number_, -1))
{
}

WatchHold& WatchHold::operator=(WatchHold&& other) noexcept
{
    // Without this test, assigning a hold to itself would release and empty it.
    if (this != &other) {
        reset();
        watch_ = std::exchange(other.watch_, nullptr);
        number_ = std::exchange(other.number_, -1);
    }
    return *this;
}

void WatchHold::reset()
{
    if (watch_ && number_ >= 0)
        watch_->release(number_);
    watch_ = nullptr;
    number_ = -1;
}

WatchHold FolderWatch::watch(int folder)
{
    // The limit counts distinct watch numbers, not holds, so at 2304 even a folder already watched
    // gets an empty hold here, while hold can still add to its count.
    if (!inotify_.isOpen() || holds_.size() >= mostWatches)
        return {};
    // inotify takes a path; this one names the folder the descriptor holds.
    const int watchNumber = ::inotify_add_watch(inotify_.get(), DescriptorFolder::pathOf(folder).text, watchedChanges);
    if (watchNumber < 0)
        return {};
    ++holds_[watchNumber];
    return {*this, watchNumber};
}

WatchHold FolderWatch::hold(const WatchHold& held)
{
    // An empty hold has number -1, which is no key here, so it yields another empty one.
    const auto watched = holds_.find(held.number());
    if (watched == holds_.end())
        return {};
    ++watched->second;
    return {*this, held.number()};
}

void FolderWatch::endAll()
{
    // The ring goes first, as its armed polls keep a reference to the inotify file that closing
    // the descriptor alone would not drop.
    notices_.reset();
    inotify_ = FileDescriptor();
    holds_.clear();
}

void FolderWatch::release(int watchNumber)
{
    // A missing number means that endAll or the kernel ended the watch already. With two holds the
    // count goes from 2 to 1 and the watch stays; from 1 to 0 it is removed.
    const auto held = holds_.find(watchNumber);
    if (held == holds_.end() || --held->second > 0)
        return;
    holds_.erase(held);
    ::inotify_rm_watch(inotify_.get(), watchNumber);
}

bool FolderWatch::mayHaveChanges(bool& mountsChanged)
{
    if (!inotify_.isOpen())
        return false;
    // Events already read into the buffer raise no new notice, so they are checked before the ring
    // or poll.
    if (at_ < buffered_)
        return true;
    if (notices_) {
        bool inotifyHasNews = false;
        notices_->collect(inotifyHasNews, mountsChanged);
        return inotifyHasNews || mountsChanged;
    }
    // The mount table's file reports a change as an exceptional condition.
    struct pollfd waiting[2] = {{inotify_.get(), POLLIN, 0}, {mountTable_.get(), POLLPRI, 0}};
    if (::poll(waiting, 2, 0) <= 0)
        return false;
    mountsChanged = (waiting[1].revents & (POLLPRI | POLLERR)) != 0;
    return true;
}

bool FolderWatch::nextChange(int& watchNumber)
{
    // The descriptor is non-blocking, so with no event queued the read fails at once and ends the
    // caller's loop.
    if (at_ == buffered_) {
        const ssize_t got = ::read(inotify_.get(), buffer_, sizeof buffer_);
        if (got <= 0)
            return false;
        buffered_ = static_cast<std::size_t>(got);
        at_ = 0;
    }
    const auto* event = reinterpret_cast<const struct inotify_event*>(buffer_ + at_);
    // The length covers the name and its padding: a 16-byte header with a len of 16 moves at_ by
    // 32, to the next event.
    at_ += sizeof(struct inotify_event) + event->len;
    // The kernel ended that watch itself (its folder went): nobody holds it now.
    if (event->mask & IN_IGNORED)
        holds_.erase(event->wd);
    // An ended watch's number is still reported, even after release removed it, so the caller may
    // hear of one it no longer holds.
    watchNumber = (event->mask & IN_Q_OVERFLOW) ? -1 : event->wd;
    return true;
}

}  // namespace wrenfold
