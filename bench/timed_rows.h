// Rows of the benchmark's table: contenders timed in turns, so that a drift
// of the machine's speed falls on all of them alike, and their figures set
// against each other and a target.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace wrenfold::bench {

struct Contender {
    std::string name;               // as the table calls it
    std::function<void()> prepare;  // before every run, not timed
    std::function<double()> run;    // the seconds its processes took
    std::function<void()> check;    // after the first run, which is not timed
};

// A contender's fastest run.
struct Timed {
    std::string name;
    double seconds = 0;
};

// The fastest of rounds timed runs of each contender, in the order given,
// after a first, untimed round that warms the caches and checks results.
std::vector<Timed> fastestRuns(const std::vector<Contender>& contenders, int rounds);

struct ResultRow {
    std::string measurement;
    std::string ours;
    std::string peer;   // the peer's name and figure
    std::string ratio;  // ours against the peer
    std::string target;
    std::optional<bool> met;  // nothing for a row shown for comparison only
    bool failed = false;      // a side failed, so nothing was measured
};

// Ours against the peer in time; atMost is the ratio ours must keep, none
// for a row shown for comparison only.
ResultRow timeRow(const std::string& measurement, const Timed& ours, const Timed& peer, std::optional<double> atMost);

// Ours against the peer in throughput over bytes; atLeast is the ratio of
// the throughputs ours must reach.
ResultRow rateRow(const std::string& measurement, std::uint64_t bytes, const Timed& ours, const Timed& peer,
                  double atLeast);

// A row that cannot be measured here, saying why.
ResultRow skippedRow(const std::string& measurement, const std::string& reason);

// A row whose measurement failed, saying how.
ResultRow failedRow(const std::string& measurement, const std::string& failure);

double gigabytesPerSecond(std::uint64_t bytes, double seconds);

// Prints the rows with aligned columns on standard output.
void printResultTable(const std::vector<ResultRow>& rows);

}  // namespace wrenfold::bench
