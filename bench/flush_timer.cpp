#include "flush_timer.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>

namespace wrenfold::bench {

namespace {

FlushTally tally;

}  // namespace

FlushTally flushesSoFar()
{
    return tally;
}

}  // namespace wrenfold::bench

// The linker takes this definition before the C library's, for the calls of
// the libraries linked in as well; it makes the same system call.
extern "C" int syncfs(int fd) noexcept
{
    const auto start = std::chrono::steady_clock::now();
    const auto result = static_cast<int>(::syscall(SYS_syncfs, fd));
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    wrenfold::bench::tally.calls += 1;
    wrenfold::bench::tally.seconds += elapsed.count();
    return result;
}
