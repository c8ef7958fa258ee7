/*
 * Holds an open by means of fanotify permission events: the kernel blocks the opener until the
 * listener thread answers. The mark is set before that thread starts, and the destructor ends the
 * thread through a pipe and joins it before closing the descriptors it polls.
 */
#include "open_gate.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/fanotify.h>
#include <unistd.h>

#include <cerrno>

namespace wrenfold::testing {

OpenGate::OpenGate(const std::string& path, std::function<void()> meanwhile) : meanwhile_(std::move(meanwhile))
{
    notices_ = ::fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC, O_RDONLY | O_CLOEXEC);
    if (notices_ < 0 || ::pipe2(stop_, O_CLOEXEC) != 0 ||
        ::fanotify_mark(notices_, FAN_MARK_ADD, FAN_OPEN_PERM, AT_FDCWD, path.c_str()) != 0) {
        error_ = errno;
        return;
    }
    listener_ = std::thread([this] { listen(); });
}

OpenGate::~OpenGate()
{
    if (listener_.joinable()) {
        ::close(stop_[1]);
        listener_.join();
    }
    ::close(stop_[0]);
    ::close(notices_);
}

void OpenGate::listen()
{
    for (;;) {
        struct pollfd waiting[2] = {{notices_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
        // Closing the pipe's write end raises POLLHUP on the read end, so any event there means
        // stop.
        if (::poll(waiting, 2, -1) < 0 || waiting[1].revents != 0)
            return;
        struct fanotify_event_metadata event {};
        if (::read(notices_, &event, sizeof event) != sizeof event)
            return;
        // meanwhile_ must not open the gated file itself: this thread would then wait for its own
        // answer.
        if (!opened_) {
            meanwhile_();
            opened_ = true;
        }
        const struct fanotify_response allow = {event.fd, FAN_ALLOW};
        const bool answered = ::write(notices_, &allow, sizeof allow) == sizeof allow;
        ::close(event.fd);
        if (!answered)
            return;
    }
}

}  // namespace wrenfold::testing
