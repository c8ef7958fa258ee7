// A writer blocked opening a FIFO until some reader opens it: whoever opens
// the FIFO for reading lets it go, so a test can tell whether that happened.
#pragma once

#include <sys/types.h>

#include <string>

namespace wrenfold::testing {

class BlockedFifoWriter {
public:
    // Starts the writer in a child process, which ends with this one at the
    // latest, and waits until it is blocked. Throws std::system_error when no
    // process can be made.
    explicit BlockedFifoWriter(const std::string& fifo);
    BlockedFifoWriter(const BlockedFifoWriter&) = delete;
    BlockedFifoWriter& operator=(const BlockedFifoWriter&) = delete;
    ~BlockedFifoWriter();

    // True while the child is still inside its open.
    bool isBlockedInOpen() const;

private:
    pid_t child_;
};

}  // namespace wrenfold::testing
