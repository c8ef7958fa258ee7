/*
 * Forks a child that mounts and unmounts a tmpfs in a loop, counting its rounds in memory both
 * processes map. The constructor returns after the first full round, so a mount that fails is
 * reported there as an exception. From then on the parent reads the count until the destructor
 * kills and reaps the child.
 */
#include "mount_churn.h"

#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>

namespace wrenfold::bench {

namespace {

constexpr int failedToMount = 1;

[[noreturn]] void churn(const char* folder, std::atomic<std::uint64_t>& rounds)
{
    // Ends with the benchmark, however that ends.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // A forked child inherits its parent's handlers; the defaults let these signals end the loop.
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    for (;;) {
        if (::mount("wrenfold-churn", folder, "tmpfs", MS_NOSUID | MS_NODEV, "size=1m") != 0 ||
            ::umount2(folder, 0) != 0)
            ::_exit(failedToMount);
        rounds.fetch_add(1, std::memory_order_relaxed);
    }
}

}  // namespace

MountChurn::MountChurn(const std::filesystem::path& folder) : folder_(folder)
{
    // Shared, because after the fork a private page would leave the parent reading 0 for good.
    void* shared = ::mmap(nullptr, sizeof *rounds_, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared == MAP_FAILED)
        throw std::runtime_error("cannot share a count with the mount churn");
    rounds_ = new (shared) std::atomic<std::uint64_t>(0);
    std::filesystem::create_directories(folder_);
    churner_ = ::fork();
    if (churner_ == 0)
        churn(folder_.c_str(), *rounds_);
    if (churner_ < 0) {
        ::munmap(rounds_, sizeof *rounds_);
        throw std::runtime_error(std::string("cannot start the mount churn: ") + std::strerror(errno));
    }
    while (rounds() == 0) {
        int status = 0;
        // The child exits by itself only on failure. The throw below skips the destructor, so the
        // mapping is released by hand.
        if (::waitpid(churner_, &status, WNOHANG) == churner_) {
            churner_ = -1;
            ::munmap(rounds_, sizeof *rounds_);
            throw std::runtime_error("the mount churn cannot mount a tmpfs on " + folder_.string());
        }
        ::usleep(100);
    }
}

MountChurn::~MountChurn()
{
    if (churner_ > 0) {
        ::kill(churner_, SIGKILL);
        ::waitpid(churner_, nullptr, 0);
    }
    // Killed between its mount and its unmount, it leaves a tmpfs there.
    ::umount2(folder_.c_str(), MNT_DETACH);
    ::munmap(rounds_, sizeof *rounds_);
}

std::uint64_t MountChurn::rounds() const
{
    return rounds_->load(std::memory_order_relaxed);
}

void MountChurn::requireChurnedSince(std::uint64_t since) const
{
    // Looked at without reaping it, so that its pid stays its own.
    siginfo_t ended{};
    // si_pid stays 0 while the child runs. An unchanged count throws too: with since 41, rounds()
    // must give at least 42.
    if (::waitid(P_PID, static_cast<id_t>(churner_), &ended, WEXITED | WNOHANG | WNOWAIT) != 0 || ended.si_pid != 0 ||
        rounds() <= since)
        throw std::runtime_error("the mount churn stopped during the run");
}

}  // namespace wrenfold::bench
