#include "host/folder_watch.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>

namespace wrenfold {
namespace {

// Every change that could make a name be found elsewhere or not at all.
constexpr std::uint32_t watchedChanges =
    IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

}  // namespace

FolderWatch::FolderWatch() : inotify_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
{
}

int FolderWatch::watch(int folder)
{
    if (!inotify_.isOpen())
        return -1;
    // inotify takes a path; this one names the folder the descriptor holds.
    char path[sizeof "/proc/self/fd/" + 12];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", folder);
    return ::inotify_add_watch(inotify_.get(), path, watchedChanges);
}

bool FolderWatch::nextChange(int& watchNumber)
{
    if (!inotify_.isOpen())
        return false;
    if (at_ == buffered_) {
        const ssize_t got = ::read(inotify_.get(), buffer_, sizeof buffer_);
        if (got <= 0)
            return false;
        buffered_ = static_cast<std::size_t>(got);
        at_ = 0;
    }
    const auto* event = reinterpret_cast<const struct inotify_event*>(buffer_ + at_);
    at_ += sizeof(struct inotify_event) + event->len;
    watchNumber = (event->mask & IN_Q_OVERFLOW) ? -1 : event->wd;
    return true;
}

}  // namespace wrenfold
