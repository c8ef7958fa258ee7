/*
 * Prints in two passes, since a column's width is known only once every row has been seen: the
 * first finds the widest cell of each column, the second prints heading and rows with those
 * widths. Both passes build their cells through the same function, so what is measured is what is
 * printed.
 */
#include "result_table.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace wrenfold::bench {

namespace {

constexpr std::size_t columnCount = 6;
using Cells = std::array<std::string, columnCount>;

Cells cellsOf(const ResultRow& row)
{
    // An empty met gives "-", which keeps a comparison row distinct from a missed target.
    const char* verdict = !row.met ? "-" : *row.met ? "met" : "NOT MET";
    return {row.measurement, row.ours, row.peer, row.ratio, row.target, verdict};
}

void printCells(const Cells& cells, const std::array<std::size_t, columnCount>& widths)
{
    // The last column is left out of the padding, so lines carry no trailing fill.
    for (std::size_t column = 0; column + 1 < columnCount; ++column)
        std::printf("%-*s  ", static_cast<int>(widths[column]), cells[column].c_str());
    std::printf("%s\n", cells.back().c_str());
}

}  // namespace

void printResultTable(const std::vector<ResultRow>& rows)
{
    const Cells heading = {"measurement", "ours", "peer", "ratio", "target", "result"};
    std::array<std::size_t, columnCount> widths{};
    // Starting from the heading keeps narrow columns aligned: "ours" over "0.412 s" gives width 7.
    for (std::size_t column = 0; column < columnCount; ++column)
        widths[column] = heading[column].size();
    for (const ResultRow& row : rows) {
        const Cells cells = cellsOf(row);
        for (std::size_t column = 0; column < columnCount; ++column)
            widths[column] = std::max(widths[column], cells[column].size());
    }
    printCells(heading, widths);
    for (const ResultRow& row : rows)
        printCells(cellsOf(row), widths);
}

}  // namespace wrenfold::bench
