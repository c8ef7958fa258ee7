/*
 * Within a round each contender runs once before the next round begins, and only run lies between
 * the two clock readings.
 */
#include "fastest_runs.h"

#include "interruption.h"

#include <algorithm>
#include <chrono>
#include <limits>

namespace wrenfold::bench {

std::vector<double> fastestRuns(const std::vector<Contender>& contenders, int rounds)
{
    for (const Contender& contender : contenders) {
        stopIfInterrupted();
        contender.prepare();
        contender.run();
        contender.check();
    }
    // Infinity loses to the first measured time in std::min; with rounds at 0 or below it is what
    // the caller gets back for each contender.
    std::vector<double> fastest(contenders.size(), std::numeric_limits<double>::infinity());
    for (int round = 0; round < rounds; ++round) {
        for (std::size_t index = 0; index < contenders.size(); ++index) {
            stopIfInterrupted();
            contenders[index].prepare();
            const auto start = std::chrono::steady_clock::now();
            contenders[index].run();
            const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
            fastest[index] = std::min(fastest[index], elapsed.count());
        }
    }
    return fastest;
}

}  // namespace wrenfold::bench
