// Lets Ctrl-C or SIGTERM end the benchmark between two steps rather than at
// once, so that the way out still removes the scratch directory.
#pragma once

namespace wrenfold::bench {

// From now on SIGINT and SIGTERM are only noted.
void noteInterruptions();

// Throws std::runtime_error once such a signal has come.
void stopIfInterrupted();

}  // namespace wrenfold::bench
