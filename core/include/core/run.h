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

enum class RunFailureKind {
    ReadFailed,   // the log could not be read to its end
    FlushFailed,  // the copies could not all be written out to the disk
    OutOfMemory,  // the run stopped for want of memory
};

// A run that got past opening the log but must not say "Done". Made without
// allocating, so that even running out of memory can be reported.
struct RunFailure {
    RunFailureKind kind;
    int errorNumber;   // the errno of the cause
    RunTotals totals;  // what the run did until then

    // Lower-case words for the cause, e.g. "input/output error".
    std::string cause() const;
};

// A message for the user that gives the cause and what the run did, with the
// two paths as typed.
std::string describe(const RunFailure& failure, std::string_view logPath, std::string_view outputDir);

using RunResult = std::variant<RunTotals, OpenFailure, RunFailure>;

// Reads the whole log named by logPath and copies each listed file into
// outputDir. Both texts are taken as typed (drive-style or host paths).
// A copy that fails is passed over and only shows in the totals. Totals are
// returned only once every copy is on the disk; failing to open the log is an
// OpenFailure, and a log not read to its end, a failed flush or a lack of
// memory a RunFailure.
RunResult parseAndCopy(std::string_view logPath, std::string_view outputDir) noexcept;

// "Done, parsed N lines and copied M files to DIR !"
std::string summaryText(const RunTotals& totals, std::string_view outputDir);

}  // namespace wrenfold
