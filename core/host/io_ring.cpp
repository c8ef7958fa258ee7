/*
 * Sets up an io_uring by trying flag sets in order, then probes the ring for the wanted
 * operations, and gives null if either stage fails.
 */
#include "host/io_ring.h"

#include <new>

namespace wrenfold {

std::unique_ptr<IoRing> IoRing::make(unsigned entries, std::initializer_list<unsigned> setupFlags,
                                     unsigned idleMilliseconds, std::initializer_list<int> operations)
{
    auto ring = std::unique_ptr<IoRing>(new (std::nothrow) IoRing);
    if (!ring)
        return nullptr;
    io_uring_params params{};
    for (const unsigned flags : setupFlags) {
        // Setup writes its results into params, so each try starts from a cleared one.
        params = {};
        params.flags = flags;
        params.sq_thread_idle = idleMilliseconds;
        // The destructor tears down the ring only if this is set, so an early return never exits a
        // ring that was not set up.
        ring->started_ = io_uring_queue_init_params(entries, &ring->ring_, &params) == 0;
        if (ring->started_)
            break;
    }
    if (!ring->started_)
        return nullptr;
    ring->completionRoom_ = params.cq_entries;
    io_uring_probe* probe = io_uring_get_probe_ring(&ring->ring_);
    bool supported = probe != nullptr;
    for (const int operation : operations)
        supported = supported && io_uring_opcode_supported(probe, operation);
    io_uring_free_probe(probe);
    return supported ? std::move(ring) : nullptr;
}

IoRing::~IoRing()
{
    if (started_)
        io_uring_queue_exit(&ring_);
}

}  // namespace wrenfold
