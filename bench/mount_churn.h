// A busy machine's mount table: a process of the benchmark's own mounts a
// small tmpfs on a folder and unmounts it, again and again, while it lives.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <filesystem>

namespace wrenfold::bench {

class MountChurn {
public:
    // Starts the churn on folder and returns once it has mounted and
    // unmounted there at least once. Throws std::runtime_error when it
    // cannot (mounting needs root).
    explicit MountChurn(const std::filesystem::path& folder);
    MountChurn(const MountChurn&) = delete;
    MountChurn& operator=(const MountChurn&) = delete;
    // Stops the churn and takes down a mount it left.
    ~MountChurn();

    // How many times it has mounted and unmounted so far.
    std::uint64_t rounds() const;
    // Throws std::runtime_error unless it is still churning and has gone
    // round since since, a figure rounds() gave.
    void requireChurnedSince(std::uint64_t since) const;

private:
    std::filesystem::path folder_;
    std::atomic<std::uint64_t>* rounds_ = nullptr;  // shared with the churning process
    pid_t churner_ = -1;
};

}  // namespace wrenfold::bench
