// A parse-and-copy run: reads a match log line by line and copies every file
// it lists into one output directory under the file's bare name.
#pragma once

#include "core/status.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace wrenfold {

// What a run did. Each counter stops at the largest 32-bit signed value.
struct RunTotals {
    std::int32_t linesParsed = 0;
    std::int32_t filesCopied = 0;
    bool operator==(const RunTotals&) const = default;
};

// The steps whose failure ends a run without "Done", as a run's status
// names them. Each is one object, so that a status's step can be compared
// with it by address.
namespace runStep {
inline constexpr char openLog[] = "open the match log";
inline constexpr char readLog[] = "read the match log";
inline constexpr char flush[] = "write the copies out to the disk";
inline constexpr char memory[] = "find memory for the run";
}  // namespace runStep

// How a run ended. Its status is ok when every copy is on the disk; else it
// names the failing step: opening the log (nothing was done, and the status
// holds the log path as typed), reading it to its end, the flush, or memory.
// The totals say what was done until then. Made without allocating.
struct RunResult {
    Status status;
    RunTotals totals;
};

// Reads the whole log named by logPath and copies each listed file into
// outputDir. Both texts are taken as typed (drive-style or host paths), and
// must outlive the result. A copy that fails is passed over and only shows
// in the totals.
RunResult parseAndCopy(std::string_view logPath, std::string_view outputDir) noexcept;

// "Done, parsed N lines and copied M files to DIR !"
std::string summaryText(const RunTotals& totals, std::string_view outputDir);

// What the user is told of a run: summaryText when it is done, else a
// sentence that gives the cause and what the run did, with the two paths as
// typed.
std::string resultText(const RunResult& result, std::string_view logPath, std::string_view outputDir);

}  // namespace wrenfold
