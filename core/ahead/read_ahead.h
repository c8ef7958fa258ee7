// Lets the kernel read the files of the next log entries while the run
// copies the current one: each source, and the earlier copy it will be
// compared with, so that a cold drive, or a FUSE driver that serves many
// requests at once, is read at its parallel speed instead of one file at a
// time. Only a hint: every entry is still found, opened and compared at its
// turn, and nothing but a regular file is ever opened for it.
#pragma once

#include "copy/output_directory.h"
#include "find/source_finder.h"
#include "host/drive_root.h"
#include "host/handle.h"
#include "log/line_reader.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace wrenfold {

class ReadAhead {
public:
    // How many log lines ahead of the run their files are asked for: enough
    // that the device has many requests at once, and few enough that the
    // files read ahead stay in the cache until their turn.
    static constexpr std::size_t depth = 128;
    // The system call by which the kernel tells how much of a file it
    // caches (Linux 6.5); without it the start of a file is read without
    // waiting instead.
    static const long cacheStatCall;

    // Reads the open log log again, at an offset of its own, up to depth
    // lines ahead of the run and up to the offset logEnd, and asks for the
    // files its entries name, where finder would find them as far as it
    // knows without a look, and for their earlier copies in output. drive,
    // finder, output and log stay the caller's and open while this lives.
    // Through io_uring where the kernel resolves paths inside the drive and
    // allows io_uring, else by plain calls. The requests in flight hold at
    // most as many descriptors as leave runReserve of them free under the
    // process's limit, so that the run's own opens never lack one.
    ReadAhead(DriveRoot& drive, SourceFinder& finder, const OutputDirectory& output, int log, off_t logEnd,
              std::size_t runReserve);
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;
    // Waits for the requests still in flight.
    ~ReadAhead();

    // Says that the run has come to the file entry on its line number line,
    // and that the line after it starts at next.
    void entryReached(std::uint64_t line, const LinePosition& next) noexcept;

private:
    class Ring;
    enum class Kind { Source, EarlierCopy };

    void aheadOfTheRun(std::uint64_t runLine);
    // Asks for the file at path (below the root, or a name in the output
    // directory), now or through the ring.
    void request(Kind kind, const std::string& path);
    // How many descriptors the ring's requests may hold, from the headroom
    // left under the process's limit now.
    std::size_t descriptorBudget() const;
    // Looks at a file found for a request and asks for its content unless
    // the cache holds it; found holds nothing where nothing was found.
    void readAheadOf(FileDescriptor found);
    void readAheadOf(const Handle& found);
    // Lets more entries pass the more requests in a row had nothing to ask for.
    void passOver();
    // True when the part of the file open for reading on readable that a
    // read ahead asks for, size bytes, is cached.
    bool isCached(int readable, off_t size, bool accessTimeKept);

    DriveRoot& drive_;
    SourceFinder& finder_;
    const OutputDirectory& output_;
    std::size_t runReserve_;
    LineReader reader_;
    std::unique_ptr<Ring> ring_;
    SourceFinder::PlaceAhead place_;
    std::uint64_t line_ = 0;  // the number of the last line read ahead
    bool logEnded_ = false;
    bool outOfMemory_ = false;
    bool canAskCache_ = true;  // false once the kernel could not say what it caches
    // Requests that found their file cached already, or no file as the entry
    // is written: more of them in a row let more entries pass without a
    // request, so that a warm cache costs next to nothing.
    unsigned passedInARow_ = 0;
    std::uint64_t entriesToPass_ = 0;
    // The descriptors the ring's requests may hold, reckoned at the start
    // and again after every depth of requests.
    std::size_t budget_ = 0;
    std::size_t requestsSinceBudget_ = 0;
};

}  // namespace wrenfold
