// wrenfold-collect: the run without the window, for a terminal or a script.
// Runs one parse-and-copy over the two paths exactly as given and prints the
// window's message; on standard error, which entries were not copied and
// why. Exits 0 after "Done", 1 after a failure told on standard error, 2 for
// a usage error.
#include "command_line.h"
#include "core/run.h"
#include "run_report.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

namespace {

constexpr int exitDone = 0;
constexpr int exitFailed = 1;
constexpr int exitUsageError = 2;

// Writes text on standard output; false when it did not reach its reader.
bool writeOut(std::string_view text)
{
    return std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fflush(stdout) == 0;
}

int run(const wrenfold::collect::CommandLine& request)
{
    // Past a file size limit a copy must fail like any other, not end the process.
    std::signal(SIGXFSZ, SIG_IGN);
    wrenfold::collect::RunReport report(stderr, request.verbose, request.logPath);
    const wrenfold::RunResult result = wrenfold::parseAndCopy(request.logPath, request.outputDir, &report);
    report.endProgress();
    // Without memory, building the message could fail in a way that ends the
    // process, so the figures go out as they stand.
    if (result.failedStep == wrenfold::RunStep::Memory) {
        std::fprintf(stderr,
                     "wrenfold-collect: the run stopped: not enough memory; parsed %d lines and copied %d files.\n",
                     static_cast<int>(result.totals.linesParsed), static_cast<int>(result.totals.filesCopied));
        return exitFailed;
    }
    try {
        const std::string text = wrenfold::resultText(result, request.logPath, request.outputDir);
        if (!result.status.ok()) {
            std::fprintf(stderr, "%s\n", text.c_str());
            report.tellAfterTheMessage(result.totals);
            return exitFailed;
        }
        // Only a message that reached its reader says "Done".
        if (!writeOut(text + '\n')) {
            std::perror("wrenfold-collect: writing the completion message");
            return exitFailed;
        }
        report.tellAfterTheMessage(result.totals);
        return exitDone;
    } catch (const std::bad_alloc&) {
        std::fputs("wrenfold-collect: not enough memory for the message\n", stderr);
        return exitFailed;
    }
}

}  // namespace

// The C++ runtime keeps memory to throw with only where it got some as the
// program started. With less than this to spare, running out could not be
// told, only end the process.
constexpr std::size_t spareToStart = 256 * 1024;

int main(int argc, char** argv)
try {
    using wrenfold::collect::CommandLine;
    void* spare = std::malloc(spareToStart);
    if (spare == nullptr) {
        std::fputs("wrenfold-collect: not enough memory to start\n", stderr);
        return exitFailed;
    }
    std::free(spare);
    const CommandLine request = wrenfold::collect::readCommandLine(argc, argv);
    switch (request.action) {
    case CommandLine::Action::Run:
        return run(request);
    case CommandLine::Action::ShowHelp:
        return writeOut(wrenfold::collect::usageText()) ? exitDone : exitFailed;
    case CommandLine::Action::ShowVersion:
        return writeOut("wrenfold-collect " WRENFOLD_VERSION "\n") ? exitDone : exitFailed;
    case CommandLine::Action::UsageError:
        std::fprintf(stderr, "wrenfold-collect: %s\n", request.error.c_str());
        std::fwrite(wrenfold::collect::usageText().data(), 1, wrenfold::collect::usageText().size(), stderr);
        return exitUsageError;
    }
    return exitUsageError;
} catch (const std::bad_alloc&) {
    std::fputs("wrenfold-collect: not enough memory to start\n", stderr);
    return exitFailed;
}
