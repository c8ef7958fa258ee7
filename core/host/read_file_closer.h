// Closes files the run has only read through io_uring. Where a file system
// sends each close to its daemon (FUSE's flush), that round trip then runs
// in the kernel's own worker, not in the run's thread, which goes on to the
// next entry meanwhile; a local file system's close is done at once, as a
// plain close would be, a few to a call.
#pragma once

#include "core/file_descriptor.h"
#include "host/descriptor_folder.h"
#include "host/io_ring.h"

#include <cstddef>
#include <memory>

namespace wrenfold {

class ReadFileCloser {
public:
    // The most descriptors held in closes not yet done.
    static constexpr std::size_t mostHeld = 16;

    // Closes through io_uring where the kernel allows it and, beside
    // runReserve descriptors for the run, the process's limit leaves several
    // times mostHeld to spare; else each close is done at once.
    ReadFileCloser(const DescriptorFolder& descriptors, std::size_t runReserve);
    ReadFileCloser(const ReadFileCloser&) = delete;
    ReadFileCloser& operator=(const ReadFileCloser&) = delete;
    // Waits for the closes still running.
    ~ReadFileCloser();

    // Closes file, open for reading only: nothing written through it can be
    // lost, so no one waits for what the close answers.
    void close(FileDescriptor file) noexcept;

private:
    // Hands the closes asked for to the kernel.
    void handOver();
    // Takes in what closes have completed.
    void collect();

    std::unique_ptr<IoRing> ring_;
    std::size_t held_ = 0;     // in closes asked for and not yet completed
    std::size_t waiting_ = 0;  // of those, not yet handed to the kernel
};

}  // namespace wrenfold
