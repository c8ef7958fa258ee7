// The benchmark's report: one row per measurement, printed as a table.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace wrenfold::bench {

struct ResultRow {
    std::string measurement;
    std::string ours;
    std::string peer;   // the peer's name and figure
    std::string ratio;  // ours against the peer
    std::string target;
    std::optional<bool> met;  // nothing for a row shown for comparison only
};

// Prints the rows with aligned columns on standard output.
void printResultTable(const std::vector<ResultRow>& rows);

}  // namespace wrenfold::bench
