#include "host/folder_watch.h"

#include "host/descriptor_folder.h"
#include "host/mount_listing.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <tuple>
#include <utility>

namespace wrenfold {
namespace {

// Every change that could make a name be found elsewhere or not at all.
constexpr std::uint32_t watchedChanges =
    IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

// Below the drive's mount, up to this many mounts are asked of the kernel one
// by one (about 2 us each under churn); past it, the whole table's text (28
// to 37 us for twenty lines) costs less, as on a drive that is the root of
// all mounts.
constexpr std::size_t mostMountsListed = 8;

bool sameMount(const MountEntry& a, const MountEntry& b)
{
    return std::tie(a.id, a.parentId, a.device, a.mountPoint, a.shownFolder) ==
           std::tie(b.id, b.parentId, b.device, b.mountPoint, b.shownFolder);
}

}  // namespace

FolderWatch::FolderWatch(int root, MountReading reading)
    : inotify_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)),
      mountTable_(::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC)),
      rootPath_(DescriptorFolder::placeOf(root))
{
    Mount drive;
    if (mountOf(root, drive).ok() && drive.idIsMountId) {
        driveMountId_ = drive.id;
        driveMountKnown_ = true;
        listsMounts_ =
            reading == MountReading::ListingWherePossible && !rootPath_.empty() && listedMountOf(root, listedDriveId_);
    }
    // Without the mount table no mount change would be seen.
    if (!mountTable_.isOpen() || !readMountsBelowTheRoot(mountsBelow_))
        inotify_ = FileDescriptor();
}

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

WatchHolds::WatchHolds(WatchHolds&& other) noexcept
    : watch_(std::exchange(other.watch_, nullptr)), numbers_(std::move(other.numbers_))
{
    other.numbers_.clear();
}

WatchHolds& WatchHolds::operator=(WatchHolds&& other) noexcept
{
    if (this != &other) {
        reset();
        watch_ = std::exchange(other.watch_, nullptr);
        numbers_ = std::move(other.numbers_);
        other.numbers_.clear();
    }
    return *this;
}

bool WatchHolds::contains(int watchNumber) const
{
    return std::find(numbers_.begin(), numbers_.end(), watchNumber) != numbers_.end();
}

void WatchHolds::reset()
{
    if (watch_)
        for (const int number : numbers_)
            watch_->release(number);
    numbers_.clear();
    watch_ = nullptr;
}

WatchHolds FolderWatch::holdAgain(const WatchHolds& holds)
{
    WatchHolds again;
    again.watch_ = this;
    again.numbers_.reserve(holds.numbers_.size());
    for (const int number : holds.numbers_) {
        if (const auto watched = holds_.find(number); watched != holds_.end()) {
            ++watched->second;
            again.numbers_.push_back(number);
        }
    }
    return again;
}

void FolderWatch::addHold(WatchHolds& holds, const WatchHold& held)
{
    const auto watched = holds_.find(held.number());
    if (watched == holds_.end())
        return;
    ++watched->second;
    holds.watch_ = this;
    holds.numbers_.push_back(held.number());
}

WatchHold FolderWatch::watch(int folder)
{
    if (!inotify_.isOpen() || !hasRoomFor(1))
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
    // Nothing is kept of a folder without a watch: a run in the drive's own
    // letter case asks for no poll an entry.
    if (!inotify_.isOpen() || holds_.empty())
        return false;
    if (at_ < buffered_)
        return true;
    // The mount table's file reports a change as an exceptional condition.
    struct pollfd waiting[2] = {{inotify_.get(), POLLIN, 0}, {mountTable_.get(), POLLPRI, 0}};
    if (::poll(waiting, 2, 0) <= 0)
        return false;
    mountsChanged = (waiting[1].revents & (POLLPRI | POLLERR)) != 0;
    return true;
}

bool FolderWatch::nextChange(int& watchNumber)
{
    for (;;) {
        if (at_ == buffered_) {
            const ssize_t got = ::read(inotify_.get(), buffer_, sizeof buffer_);
            if (got <= 0)
                return false;
            buffered_ = static_cast<std::size_t>(got);
            at_ = 0;
        }
        const auto* event = reinterpret_cast<const struct inotify_event*>(buffer_ + at_);
        at_ += sizeof(struct inotify_event) + event->len;
        if (event->mask & IN_IGNORED) {
            // A watch that ended as it was let go of here tells nothing.
            if (holds_.erase(event->wd) == 0)
                continue;
        }
        // Changes lost to a full queue come as a change of no watch: -1.
        watchNumber = event->wd;
        return true;
    }
}

bool FolderWatch::readMountsBelowTheRoot(std::vector<MountEntry>& mounts)
{
    // Either way the mounts are numbered alike, so that one read may be
    // listed and the next one from the table. A drive with more mounts below
    // it than are worth asking for one by one is read from the table from
    // then on.
    Status listed = Status::failed("list the mounts below the drive's", ENOSYS);
    if (listsMounts_) {
        listed = listMountsBelow(listedDriveId_, rootPath_, mostMountsListed, mounts);
        listsMounts_ = listed.errorNumber() != E2BIG;
    }
    if (!listed.ok()) {
        std::vector<MountEntry> table;
        if (!readMountTable(table).ok())
            return false;
        mounts.clear();
        for (MountEntry& entry : table)
            if ((driveMountKnown_ && entry.id == driveMountId_) ||
                (!rootPath_.empty() && isAtOrBelow(entry.mountPoint, rootPath_)))
                mounts.push_back(std::move(entry));
    }
    std::sort(mounts.begin(), mounts.end(), [](const MountEntry& a, const MountEntry& b) { return a.id < b.id; });
    return true;
}

bool FolderWatch::mountsChangedBelowTheRoot(std::vector<std::string>& changed)
{
    std::vector<MountEntry> now;
    if (rootPath_.empty() || !driveMountKnown_ || !readMountsBelowTheRoot(now))
        return false;
    const auto byId = [](const MountEntry& a, const MountEntry& b) { return a.id < b.id; };
    // The mounts that came, went or changed, each with its mount points then and now.
    std::vector<MountEntry> differing;
    std::set_symmetric_difference(mountsBelow_.begin(), mountsBelow_.end(), now.begin(), now.end(),
                                  std::back_inserter(differing), byId);
    for (const MountEntry& before : mountsBelow_) {
        const auto after = std::lower_bound(now.begin(), now.end(), before, byId);
        if (after != now.end() && after->id == before.id && !sameMount(before, *after)) {
            differing.push_back(before);
            differing.push_back(*after);
        }
    }
    mountsBelow_ = std::move(now);
    for (const MountEntry& entry : differing) {
        if (entry.id == driveMountId_)
            return false;
        changed.push_back(entry.mountPoint);
    }
    return true;
}

}  // namespace wrenfold
