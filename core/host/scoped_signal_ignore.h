// Ignores one signal for the life of the object, then restores what was there.
#pragma once

#include <csignal>

namespace wrenfold {

class ScopedSignalIgnore {
public:
    explicit ScopedSignalIgnore(int signalNumber) : signal_(signalNumber)
    {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        ::sigaction(signal_, &ignore, &previous_);
    }
    ScopedSignalIgnore(const ScopedSignalIgnore&) = delete;
    ScopedSignalIgnore& operator=(const ScopedSignalIgnore&) = delete;
    ~ScopedSignalIgnore() { ::sigaction(signal_, &previous_, nullptr); }

private:
    int signal_;
    struct sigaction previous_ {};
};

}  // namespace wrenfold
