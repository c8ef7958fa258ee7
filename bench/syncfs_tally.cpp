// Preloaded (LD_PRELOAD) into wrenfold-collect, stands in for the C library's syncfs:
// it counts and times every call, and as the process exits writes
// "CALLS SECONDS" into the file that WRENFOLD_SYNCFS_TALLY names. So the
// flush's share of a run is told from outside the run.
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace {

long calls = 0;
double seconds = 0;

[[gnu::destructor]] void writeTally()
{
    const char* path = std::getenv("WRENFOLD_SYNCFS_TALLY");
    if (!path)
        return;
    if (std::FILE* tally = std::fopen(path, "we")) {
        std::fprintf(tally, "%ld %.9f\n", calls, seconds);
        std::fclose(tally);
    }
}

}  // namespace

// The same system call the C library's syncfs makes.
extern "C" int syncfs(int fd) noexcept
{
    const auto start = std::chrono::steady_clock::now();
    const auto result = static_cast<int>(::syscall(SYS_syncfs, fd));
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    ++calls;
    seconds += elapsed.count();
    return result;
}
