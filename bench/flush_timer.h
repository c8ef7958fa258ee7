// Counts and times every syncfs call of this process, the run's own among
// them: the benchmark stands in for the C library's syncfs, so that the
// flush's share of a run can be told without asking the run.
#pragma once

namespace wrenfold::bench {

struct FlushTally {
    long calls = 0;
    double seconds = 0;  // spent inside the calls, wall clock
};

// The syncfs calls made so far in this process.
FlushTally flushesSoFar();

}  // namespace wrenfold::bench
