/*
 * The signal handler only sets a flag; stopIfInterrupted, called between steps, turns it into an
 * exception in ordinary code, where throwing is allowed.
 */
#include "interruption.h"

#include <csignal>

namespace wrenfold::bench {

namespace {

volatile std::sig_atomic_t interrupted = 0;

extern "C" void noteInterruption(int)
{
    interrupted = 1;
}

}  // namespace

void noteInterruptions()
{
    std::signal(SIGINT, noteInterruption);
    std::signal(SIGTERM, noteInterruption);
}

void stopIfInterrupted()
{
    if (interrupted)
        throw Interrupted();
}

}  // namespace wrenfold::bench
