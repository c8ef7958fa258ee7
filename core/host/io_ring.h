// Sole owner of an io_uring, set up only where the kernel offers every
// operation it is for, so that the caller can fall back to plain calls.
#pragma once

#include <liburing.h>

#include <initializer_list>
#include <memory>

namespace wrenfold {

class IoRing {
public:
    // A ring of entries requests, set up with the first of setupFlags the
    // kernel takes (a kernel thread of its own, if asked for, polls for
    // idleMilliseconds after the last request); null where the kernel
    // refuses io_uring, every setup or one of operations (IORING_OP_...).
    static std::unique_ptr<IoRing> make(unsigned entries, std::initializer_list<unsigned> setupFlags,
                                        unsigned idleMilliseconds, std::initializer_list<int> operations);
    IoRing(const IoRing&) = delete;
    IoRing& operator=(const IoRing&) = delete;
    ~IoRing();

    io_uring* get() { return &ring_; }
    // How many completions the ring holds at once.
    unsigned completionRoom() const { return completionRoom_; }

private:
    IoRing() = default;

    io_uring ring_{};
    bool started_ = false;
    unsigned completionRoom_ = 0;
};

}  // namespace wrenfold
