// Times several contenders doing the same job, in turns, so that a drift of
// the machine's speed falls on all of them alike.
#pragma once

#include <functional>
#include <vector>

namespace wrenfold::bench {

struct Contender {
    std::function<void()> prepare;  // before every run, not timed
    std::function<void()> run;      // timed
    std::function<void()> check;    // after the first run, which is not timed
};

// The fastest of rounds timed runs of each contender, in seconds, in the
// order given. A first, untimed round warms the caches and checks results.
std::vector<double> fastestRuns(const std::vector<Contender>& contenders, int rounds);

}  // namespace wrenfold::bench
