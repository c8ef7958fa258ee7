/*
 * Times contenders against each other and turns the figures into table rows. fastestRuns yields
 * the Timed values, and timeRow and rateRow each divide two of them and judge the ratio against a
 * target. skippedRow and failedRow fill the same columns where there are no figures.
 * printResultTable needs all rows at once, since a column is as wide as its widest cell.
 */
#include "timed_rows.h"

#include "formatted.h"
#include "interruption.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <limits>

namespace wrenfold::bench {

std::vector<Timed> fastestRuns(const std::vector<Contender>& contenders, int rounds)
{
    std::vector<Timed> fastest;
    for (const Contender& contender : contenders) {
        stopIfInterrupted();
        contender.prepare();
        contender.run();
        contender.check();
        // Infinity loses to the first timed run; with no rounds it stays. Entries keep the order
        // of contenders, so one index serves both below.
        fastest.push_back({contender.name, std::numeric_limits<double>::infinity()});
    }
    for (int round = 0; round < rounds; ++round) {
        for (std::size_t index = 0; index < contenders.size(); ++index) {
            stopIfInterrupted();
            contenders[index].prepare();
            fastest[index].seconds = std::min(fastest[index].seconds, contenders[index].run());
        }
    }
    return fastest;
}

ResultRow timeRow(const std::string& measurement, const Timed& ours, const Timed& peer, std::optional<double> atMost)
{
    // Lower is better: 1.5 s against 2 s gives 0.75x. The target is judged on the unrounded ratio,
    // so 1.004 prints as 1.00x yet misses a target of 1.00.
    const double ratio = ours.seconds / peer.seconds;
    return {measurement,
            formatted("%.3f s", ours.seconds),
            formatted("%s %.3f s", peer.name.c_str(), peer.seconds),
            formatted("%.2fx", ratio),
            atMost ? formatted("<= %.2fx", *atMost) : "-",
            atMost ? std::optional(ratio <= *atMost) : std::nullopt};
}

ResultRow rateRow(const std::string& measurement, std::uint64_t bytes, const Timed& ours, const Timed& peer,
                  double atLeast)
{
    // The bytes cancel out, leaving the times inverted: 1 s against the peer's 2 s is 2.00x.
    const double ratio = peer.seconds / ours.seconds;
    return {measurement,
            formatted("%.2f GB/s", gigabytesPerSecond(bytes, ours.seconds)),
            formatted("%s %.2f GB/s", peer.name.c_str(), gigabytesPerSecond(bytes, peer.seconds)),
            formatted("%.2fx", ratio),
            formatted(">= %.2fx", atLeast),
            ratio >= atLeast};
}

ResultRow skippedRow(const std::string& measurement, const std::string& reason)
{
    return {measurement, "skipped", "-", "-", reason, std::nullopt};
}

ResultRow failedRow(const std::string& measurement, const std::string& failure)
{
    return {measurement, "failed", "-", "-", failure, std::nullopt, true};
}

double gigabytesPerSecond(std::uint64_t bytes, double seconds)
{
    // Decimal gigabytes: 3,000,000,000 bytes in 2 s are 1.5.
    return static_cast<double>(bytes) / seconds / 1e9;
}

void printResultTable(const std::vector<ResultRow>& rows)
{
    using Cells = std::array<std::string, 6>;
    std::vector<Cells> lines = {{"measurement", "ours", "peer", "ratio", "target", "result"}};
    // A failure is looked at first, because a failed row has no met value either and would
    // otherwise print as a dash.
    for (const ResultRow& row : rows)
        lines.push_back({row.measurement, row.ours, row.peer, row.ratio, row.target,
                         row.failed ? "FAILED"
                         : !row.met ? "-"
                         : *row.met ? "met"
                                    : "NOT MET"});
    std::array<std::size_t, 6> widths{};
    for (const Cells& cells : lines) {
        for (std::size_t column = 0; column < cells.size(); ++column)
            widths[column] = std::max(widths[column], cells[column].size());
    }
    for (const Cells& cells : lines) {
        // The last column is left unpadded, so lines carry no trailing blanks.
        for (std::size_t column = 0; column + 1 < cells.size(); ++column)
            std::printf("%-*s  ", static_cast<int>(widths[column]), cells[column].c_str());
        std::printf("%s\n", cells.back().c_str());
    }
}

}  // namespace wrenfold::bench
