// Lets Ctrl-C or SIGTERM end the benchmark between two steps rather than at
// once, so that the way out still removes the scratch directory and takes
// down what it mounted.
#pragma once

#include <stdexcept>

namespace wrenfold::bench {

// What stopIfInterrupted throws: not a failed measurement, so nothing goes on.
struct Interrupted : std::runtime_error {
    Interrupted() : std::runtime_error("interrupted") {}
};

// From now on SIGINT and SIGTERM are only noted.
void noteInterruptions();

// Throws Interrupted once such a signal has come.
void stopIfInterrupted();

}  // namespace wrenfold::bench
