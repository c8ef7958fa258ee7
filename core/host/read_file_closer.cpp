#include "host/read_file_closer.h"

#include <algorithm>

namespace wrenfold {
namespace {

// Closes handed to the kernel together: on a local file system each is done
// as it is handed over, so fewer calls; on FUSE the flush waits no longer
// than it would have taken the run to get there.
constexpr std::size_t closesToACall = 8;

}  // namespace

ReadFileCloser::ReadFileCloser(const DescriptorFolder& descriptors, std::size_t runReserve)
{
    if (descriptors.spareBeyond(runReserve) > 4 * mostHeld)
        ring_ =
            IoRing::make(mostHeld, {IORING_SETUP_COOP_TASKRUN | IORING_SETUP_SINGLE_ISSUER, 0}, 0, {IORING_OP_CLOSE});
}

ReadFileCloser::~ReadFileCloser()
{
    if (!ring_)
        return;
    // A close never handed over is never answered, so is not waited for.
    handOver();
    held_ -= waiting_;
    while (held_ > 0) {
        io_uring_cqe* completion = nullptr;
        if (io_uring_wait_cqe(ring_->get(), &completion) != 0)
            break;
        io_uring_cqe_seen(ring_->get(), completion);
        --held_;
    }
}

void ReadFileCloser::handOver()
{
    const int handed = io_uring_submit(ring_->get());
    if (handed > 0)
        waiting_ -= std::min(static_cast<std::size_t>(handed), waiting_);
}

void ReadFileCloser::collect()
{
    io_uring_cqe* completion = nullptr;
    while (held_ > waiting_ && io_uring_peek_cqe(ring_->get(), &completion) == 0) {
        io_uring_cqe_seen(ring_->get(), completion);
        --held_;
    }
}

void ReadFileCloser::close(FileDescriptor file) noexcept
{
    if (!ring_ || !file.isOpen())
        return;
    collect();
    if (held_ == mostHeld) {
        handOver();
        io_uring_cqe* completion = nullptr;
        if (waiting_ > 0 || io_uring_wait_cqe(ring_->get(), &completion) != 0)
            return;  // closed at once, as file goes
        io_uring_cqe_seen(ring_->get(), completion);
        --held_;
    }
    io_uring_sqe* entry = io_uring_get_sqe(ring_->get());
    if (!entry)
        return;
    io_uring_prep_close(entry, file.release());
    io_uring_sqe_set_data64(entry, 0);
    ++held_;
    if (++waiting_ == closesToACall)
        handOver();
}

}  // namespace wrenfold
