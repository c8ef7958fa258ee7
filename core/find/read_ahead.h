// Lets the kernel read the files of the next log entries while the run copies
// the current one, so that a cold drive serves many requests at once instead
// of one file at a time. Only a hint: every entry is still found and opened
// at its turn, and nothing but a regular file inside the drive root is ever
// opened for it.
#pragma once

#include "host/drive_root.h"
#include "host/handle.h"
#include "log/line_reader.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace wrenfold {

class ReadAhead {
public:
    // How many log lines ahead of the run their files are asked for.
    static const std::size_t depth;
    // The system call by which the kernel tells how much of a file it
    // caches (Linux 6.5); without it the start of a file is read without
    // waiting instead.
    static const long cacheStatCall;

    // Reads the open log log again, at an offset of its own, up to depth
    // lines ahead of the run, and asks for the files its entries name inside
    // drive, as the log's rules build their source paths from logPath (as the
    // run's finder takes it) and exactly as they stand, as the run first
    // tries them, up to the offset logEnd. drive and log stay the caller's
    // and open while this lives.
    // Through io_uring where the kernel resolves paths inside the drive and
    // allows io_uring, else by plain calls. The requests in flight hold at
    // most as many descriptors as leave runReserve of them free under the
    // process's limit, so that the run's own opens never lack one.
    ReadAhead(DriveRoot& drive, std::string logPath, int log, off_t logEnd, std::size_t runReserve);
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;
    // Waits for the requests still in flight.
    ~ReadAhead();

    // Says that the run has come to the file entry on its line number line,
    // and that the line after it starts at next.
    void entryReached(std::uint64_t line, const LinePosition& next) noexcept;

private:
    class Ring;

    // Asks for the file at path below the root, now or through the ring.
    void request(const std::string& path);
    // How many descriptors the ring's requests may hold, from the headroom
    // left under the process's limit now.
    std::size_t descriptorBudget() const;
    // Looks at a file found for a request, open as O_PATH on found, and asks
    // for its content unless the cache holds it; found holds nothing where
    // nothing was found.
    void readAheadOf(FileDescriptor found);
    void readAheadOf(const Handle& found);
    // Lets more entries pass the more requests in a row had nothing to ask for.
    void passOver();
    // True when the start of the file open for reading on readable is cached.
    bool isCached(int readable, bool accessTimeKept);
    void aheadOfTheRun(std::uint64_t runLine);

    DriveRoot& drive_;
    std::string logPath_;
    std::size_t runReserve_;
    LineReader reader_;
    std::unique_ptr<Ring> ring_;
    std::uint64_t line_ = 0;  // the number of the last line read ahead
    bool logEnded_ = false;
    bool outOfMemory_ = false;
    bool canAskCache_ = true;  // false once the kernel could not say what it caches
    // Requests that found their file cached already, or no file as the entry
    // is written: more of them in a row let more entries pass without a
    // request, and after a few the requests go by plain calls instead of the
    // ring, so that a warm cache, or a log spelled in another letter case
    // than the drive, costs next to nothing.
    unsigned passedInARow_ = 0;
    std::uint64_t entriesToPass_ = 0;
    // The descriptors the ring's requests may hold, reckoned now and then.
    std::size_t budget_ = 0;
    unsigned requestsSinceBudget_ = 0;
};

}  // namespace wrenfold
