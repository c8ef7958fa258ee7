// A parse-and-copy run: reads a match log line by line and copies every file
// it lists into one output directory under the file's bare name.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace wrenfold {

// What a run did. Each counter stops at the largest 32-bit signed value.
struct RunTotals {
    std::int32_t linesParsed = 0;
    std::int32_t filesCopied = 0;
    bool operator==(const RunTotals&) const = default;
};

enum class OpenFailureKind { EmptyPath, MalformedPath, NotFound, NoPermission, IsDirectory, NotARegularFile, Other };

// The one failure a run reports: the match log could not be opened.
struct OpenFailure {
    OpenFailureKind kind;
    std::string cause;    // lower-case words, e.g. "no such file"
    std::string logPath;  // exactly as typed
};

// A sentence for the user that names the path and the cause.
std::string describe(const OpenFailure& failure);

using RunResult = std::variant<RunTotals, OpenFailure>;

// Reads the whole log named by logPath and copies each listed file into
// outputDir. Both texts are taken as typed (drive-style or host paths).
// Every failure after the log is open is passed over and only shows in the
// totals; failing to open the log is returned as an OpenFailure.
RunResult parseAndCopy(std::string_view logPath, std::string_view outputDir);

// "Done, parsed N lines and copied M files to DIR !"
std::string summaryText(const RunTotals& totals, std::string_view outputDir);

}  // namespace wrenfold
