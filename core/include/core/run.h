// A parse-and-copy run: reads a match log line by line and copies every file
// it lists into one output directory under the file's bare name.
#pragma once

#include "core/run_observer.h"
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

// The steps whose failure ends a run without "Done".
enum class RunStep {
    None,     // no step failed
    OpenLog,  // nothing was done; the status holds the log path as typed
    ReadLog,  // the log could not be read to its end
    Flush,    // the copies could not all be written out to the disk
    Memory,   // the run ran out of memory
};

// How a run ended. Its status is ok, and failedStep None, when every copy is
// on the disk; else failedStep names the failing step and the status why.
// The totals say what was done until then. Made without allocating.
struct RunResult {
    Status status;
    RunStep failedStep = RunStep::None;
    RunTotals totals;
};

// Reads the whole log named by logPath and copies each listed file into
// outputDir. Both texts are taken as typed (drive-style or host paths), and
// must outlive the result. A copy that fails is passed over and only shows
// in the totals, and to observer where one is given. The caller ignores
// SIGXFSZ, as the programs that call it do at start-up, so that a copy past
// a file size limit fails like any other instead of ending the process.
RunResult parseAndCopy(std::string_view logPath, std::string_view outputDir, RunObserver* observer = nullptr) noexcept;

// "parsed N lines and copied M files to DIR": what the run did, in the words
// of the completion message and of the failures that end a run early.
std::string figuresText(const RunTotals& totals, std::string_view outputDir);

// "Done, parsed N lines and copied M files to DIR !"
std::string summaryText(const RunTotals& totals, std::string_view outputDir);

// What the user is told of a run: summaryText when it is done, else a
// sentence that gives the cause and what the run did, with the two paths as
// typed.
std::string resultText(const RunResult& result, std::string_view logPath, std::string_view outputDir);

}  // namespace wrenfold
