// Measures the parse-and-copy run against peers doing the same job on a
// corpus it writes itself, warm cache, one file system, and prints a table
// of the figures and the ratios.
//   run_bench [--scale FACTOR]    e.g. --scale 0.1 for a quick run
#include "child_process/child_process.h"
#include "core/run.h"
#include "corpus.h"
#include "fastest_runs.h"
#include "formatted.h"
#include "interruption.h"
#include "peers.h"
#include "result_table.h"
#include "scratch_directory.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

namespace wrenfold::bench {

namespace {

namespace fs = std::filesystem;

constexpr int timedRounds = 3;
constexpr double smallFileTimeRatio = 0.75;
// Replacing a file makes ext4 write its data back at once, as cp's
// truncation does too; what is left is the new file each replacement takes.
constexpr double replacingTimeRatio = 1.2;
constexpr double largeFileThroughputRatio = 0.95;
constexpr double parseGigabytesPerSecond = 2.0;
constexpr double missingNameTimeRatio = 1.1;
constexpr double memoryLimitMebibytes = 16;
// A peak this much above the small log's still counts as flat.
constexpr double flatMemoryRatio = 1.1;

// Where every run copies to, as a host path and as typed into the window.
struct Output {
    fs::path directory;
    std::string typed;
};

// Runs command, looked up in PATH, with standard input from standardInput (or
// /dev/null), its output discarded and its errors shown. Throws
// std::runtime_error unless it exits with 0.
child::Outcome runChildToSuccess(const std::vector<std::string>& command, const fs::path& standardInput = {})
{
    const child::Outcome outcome = child::run({.arguments = command,
                                               .standardInput = standardInput,
                                               .standardOutput = child::Stream::Discard,
                                               .standardError = child::Stream::Inherit});
    if (outcome.exitStatus != 0)
        throw std::runtime_error(command.front() + " exited with status " +
                                 std::to_string(outcome.exitStatus.value_or(-1)));
    return outcome;
}

std::optional<double> scaleFromArguments(int argc, char** argv)
{
    if (argc == 1)
        return 1.0;
    if (argc != 3 || std::strcmp(argv[1], "--scale") != 0)
        return std::nullopt;
    char* end = nullptr;
    const double scale = std::strtod(argv[2], &end);
    if (*end != '\0' || !(scale > 0))
        return std::nullopt;
    return scale;
}

// The largest corpus up to the scale asked for that leaves half the free
// space of the file system untouched.
CorpusSizes fitToFreeSpace(double scale, std::uintmax_t freeBytes)
{
    for (double factor = scale; factor > 1e-4; factor /= 2) {
        const CorpusSizes sizes = CorpusSizes{}.scaled(factor);
        if (sizes.diskBytes() <= freeBytes / 2) {
            if (factor < scale)
                std::fprintf(stderr, "low on disk space: scale %.3g instead of %.3g\n", factor, scale);
            return sizes;
        }
    }
    throw std::runtime_error("not enough free disk space for a corpus");
}

// parseAndCopy in this process, as the window calls it. Throws unless it
// read every line and copied every listed file.
void runOurs(const ListedFiles& files, const Output& output)
{
    const RunResult result = parseAndCopy(files.logPath, output.typed);
    if (const auto* failure = std::get_if<OpenFailure>(&result))
        throw std::runtime_error(describe(*failure));
    const RunTotals& totals = std::get<RunTotals>(result);
    if (static_cast<std::size_t>(totals.linesParsed) != files.logLines ||
        static_cast<std::size_t>(totals.filesCopied) != files.fileCount)
        throw std::runtime_error("unexpected totals: " + summaryText(totals, output.typed));
}

// Throws unless the directory holds a copy of every listed file under its
// bare name, and nothing else.
void checkFlatCopies(const ListedFiles& files, const fs::path& directory)
{
    std::ifstream list(files.relativeList);
    for (std::string line; std::getline(list, line);) {
        const fs::path copy = directory / fs::path(line).filename();
        if (!fs::is_regular_file(copy) || fs::file_size(copy) != fs::file_size(files.sourceRoot / line))
            throw std::runtime_error("no faithful copy at " + copy.string());
    }
    const auto entries = std::distance(fs::directory_iterator(directory), fs::directory_iterator());
    if (static_cast<std::size_t>(entries) != files.fileCount)
        throw std::runtime_error("unexpected files in " + directory.string());
}

// Starts a run on an empty output directory with nothing left to write back.
void emptyOutput(const ScratchDirectory& scratch, const Output& output)
{
    emptyDirectory(output.directory);
    scratch.settle();
}

std::string secondsText(double seconds)
{
    return formatted("%.3f s", seconds);
}

std::string rateText(double gigabytesPerSecond)
{
    return formatted("%.2f GB/s", gigabytesPerSecond);
}

std::string mebibytesText(long kibibytes)
{
    return formatted("%.1f MiB", static_cast<double>(kibibytes) / 1024);
}

unsigned long long mebibytesOf(std::uint64_t bytes)
{
    return bytes / mebibyte;
}

double gigabytesPerSecond(std::uint64_t bytes, double seconds)
{
    return static_cast<double>(bytes) / seconds / 1e9;
}

// A row of two times; target is the ratio ours must stay within, 0 for none.
ResultRow timeRow(const std::string& measurement, double ours, const std::string& peer, double peerSeconds,
                  double target)
{
    const double ratio = ours / peerSeconds;
    return {measurement,
            secondsText(ours),
            peer + " " + secondsText(peerSeconds),
            formatted("%.2fx", ratio),
            target > 0 ? formatted("<= %.2fx %s", target, peer.c_str()) : "-",
            target > 0 ? std::optional(ratio <= target) : std::nullopt};
}

std::vector<ResultRow> measureSmallFiles(const ScratchDirectory& scratch, const ListedFiles& files,
                                         const Output& output)
{
    const auto emptied = [&] { emptyOutput(scratch, output); };
    const auto settled = [&] { scratch.settle(); };
    const auto check = [&] { checkFlatCopies(files, output.directory); };
    const auto ours = [&] { runOurs(files, output); };
    const auto xargsCopy = [&] { runChildToSuccess(xargsCopyCommand(output.directory), files.hostList); };
    const auto rsyncCopy = [&] { runChildToSuccess(rsyncCommand(files, output.directory)); };

    const auto empty =
        fastestRuns({{emptied, ours, check}, {emptied, xargsCopy, check}, {emptied, rsyncCopy, check}}, timedRounds);
    const auto over = fastestRuns({{settled, ours, check}, {settled, xargsCopy, check}}, timedRounds);

    const std::string name = formatted("%zu small files", files.fileCount);
    return {timeRow(name + ", empty output", empty[0], "xargs cp", empty[1], smallFileTimeRatio),
            timeRow(name + ", empty output", empty[0], "rsync", empty[2], 0),
            timeRow(name + ", over earlier copies", over[0], "xargs cp", over[1], replacingTimeRatio)};
}

// Entries missing under names outside ASCII are tried again decoded from
// the code pages; that must cost little more than passing them over.
ResultRow measureMissingNames(const ScratchDirectory& scratch, const ListedFiles& ascii, const ListedFiles& decoded,
                              const Output& output)
{
    const auto emptied = [&] { emptyOutput(scratch, output); };
    const auto check = [&] { checkFlatCopies(ascii, output.directory); };
    const auto seconds = fastestRuns(
        {{emptied, [&] { runOurs(decoded, output); }, check}, {emptied, [&] { runOurs(ascii, output); }, check}},
        timedRounds);
    return timeRow(formatted("%zu small files, 5%% of entries missing, non-ASCII names", ascii.fileCount), seconds[0],
                   "ASCII names", seconds[1], missingNameTimeRatio);
}

ResultRow measureLargeFiles(const ScratchDirectory& scratch, const ListedFiles& files, const Output& output)
{
    const auto emptied = [&] { emptyOutput(scratch, output); };
    const auto check = [&] { checkFlatCopies(files, output.directory); };
    const auto seconds = fastestRuns({{emptied, [&] { runOurs(files, output); }, check},
                                      {emptied, [&] { copyWithCopyFileRange(files, output.directory); }, check}},
                                     timedRounds);
    const double ours = gigabytesPerSecond(files.fileBytes, seconds[0]);
    const double peer = gigabytesPerSecond(files.fileBytes, seconds[1]);
    return {formatted("%zu large files of %llu MiB", files.fileCount, mebibytesOf(files.fileBytes / files.fileCount)),
            rateText(ours),
            "copy_file_range loop " + rateText(peer),
            formatted("%.2fx", ours / peer),
            formatted(">= %.2fx the loop", largeFileThroughputRatio),
            ours / peer >= largeFileThroughputRatio};
}

ResultRow measureParseRate(const ListedFiles& log, const Output& output)
{
    std::uint64_t lineEnds = 0;
    const auto nothing = [] {};
    const auto checkLineEnds = [&] {
        if (lineEnds != log.logLines)
            throw std::runtime_error("the read loop miscounted the log's lines");
    };
    const auto seconds =
        fastestRuns({{nothing, [&] { runOurs(log, output); }, nothing},
                     {nothing, [&] { lineEnds = countCarriageReturns(log.hostLogPath); }, checkLineEnds}},
                    timedRounds);
    const double ours = gigabytesPerSecond(log.logBytes, seconds[0]);
    const double peer = gigabytesPerSecond(log.logBytes, seconds[1]);
    return {formatted("parse a %llu MiB log, %zu entries", mebibytesOf(log.logBytes), log.fileCount),
            rateText(ours),
            "read loop " + rateText(peer),
            formatted("%.2fx", ours / peer),
            formatted(">= %.2f GB/s", parseGigabytesPerSecond),
            ours >= parseGigabytesPerSecond};
}

// The headless driver's peak resident set over one log, in KiB.
long collectPeak(const ListedFiles& log, const Output& output)
{
    emptyDirectory(output.directory);
    return runChildToSuccess({WRENFOLD_COLLECT_PATH, log.logPath, output.typed}).peakResidentKiB;
}

bool withinMemoryLimit(long kibibytes)
{
    return static_cast<double>(kibibytes) / 1024 < memoryLimitMebibytes;
}

std::vector<ResultRow> measurePeakMemory(const ListedFiles& smallFileLog, const ListedFiles& bigLog,
                                         const ListedFiles& longLineLog, const Output& output)
{
    const std::string limit = formatted("< %.0f MiB", memoryLimitMebibytes);
    const long small = collectPeak(smallFileLog, output);
    const auto againstSmall = [&](std::string measurement, const ListedFiles& log) {
        const long peak = collectPeak(log, output);
        const double ratio = static_cast<double>(peak) / static_cast<double>(small);
        return ResultRow{std::move(measurement),
                         mebibytesText(peak),
                         "small-file log " + mebibytesText(small),
                         formatted("%.2fx", ratio),
                         limit + formatted(", <= %.2fx", flatMemoryRatio),
                         withinMemoryLimit(peak) && ratio <= flatMemoryRatio};
    };
    return {{formatted("peak memory, small-file log (%zu lines)", smallFileLog.logLines), mebibytesText(small), "-",
             "-", limit, withinMemoryLimit(small)},
            againstSmall(formatted("peak memory, %llu MiB log", mebibytesOf(bigLog.logBytes)), bigLog),
            againstSmall(formatted("peak memory, log with a %llu MiB line", mebibytesOf(longLineLog.logBytes)),
                         longLineLog)};
}

void runBenchmark(double scale)
{
    const ScratchDirectory scratch;
    const CorpusSizes sizes = fitToFreeSpace(scale, scratch.freeBytes());
    std::fprintf(stderr, "writing the corpus\n");
    const ListedFiles smallFiles = writeSmallFiles(scratch.path() / "small", sizes.smallFileCount);
    stopIfInterrupted();
    const ListedFiles largeFiles =
        writeLargeFiles(scratch.path() / "large", sizes.largeFileCount, sizes.largeFileBytes);
    stopIfInterrupted();
    const ListedFiles bigLog = writeBigLog(scratch.path() / "big-log", sizes.bigLogBytes);
    const ListedFiles longLineLog = writeLongLineLog(scratch.path() / "long-line", sizes.longLineBytes);
    const ListedFiles missingAscii =
        writeLogWithMissingEntries(smallFiles, scratch.path() / "missing-ascii", MissingNames::Ascii);
    const ListedFiles missingDecoded =
        writeLogWithMissingEntries(smallFiles, scratch.path() / "missing-decoded", MissingNames::Windows1252);
    const Output output{scratch.path() / "out", driveStylePath(scratch.path() / "out")};
    fs::create_directory(output.directory);
    scratch.settle();
    stopIfInterrupted();

    // First, while this process is small: a child's peak counts what it
    // inherits at the fork.
    std::fprintf(stderr, "measuring peak memory\n");
    const std::vector<ResultRow> memoryRows = measurePeakMemory(smallFiles, bigLog, longLineLog, output);
    const long floor = runChildToSuccess({"true"}).peakResidentKiB;
    std::fprintf(stderr, "measuring small files\n");
    std::vector<ResultRow> rows = measureSmallFiles(scratch, smallFiles, output);
    std::fprintf(stderr, "measuring missing names\n");
    rows.push_back(measureMissingNames(scratch, missingAscii, missingDecoded, output));
    std::fprintf(stderr, "measuring large files\n");
    rows.push_back(measureLargeFiles(scratch, largeFiles, output));
    std::fprintf(stderr, "measuring the parse rate\n");
    rows.push_back(measureParseRate(bigLog, output));
    rows.insert(rows.end(), memoryRows.begin(), memoryRows.end());

    std::printf(
        "Warm cache, one file system; the small files hold %.1f MiB.\n"
        "Times: the fastest of %d runs after an untimed one; the output directory is emptied\n"
        "before each run, except over earlier copies. Ratios: ours against the peer.\n"
        "Peak memory: the headless driver's largest resident set (a child doing nothing: %s).\n\n",
        static_cast<double>(smallFiles.fileBytes) / mebibyte, timedRounds, mebibytesText(floor).c_str());
    printResultTable(rows);
}

}  // namespace

}  // namespace wrenfold::bench

int main(int argc, char** argv)
{
    const std::optional<double> scale = wrenfold::bench::scaleFromArguments(argc, argv);
    if (!scale) {
        std::fprintf(stderr, "usage: run_bench [--scale FACTOR]\n");
        return 2;
    }
    wrenfold::bench::noteInterruptions();
    try {
        wrenfold::bench::runBenchmark(*scale);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "run_bench: %s\n", error.what());
        return 1;
    }
    return 0;
}
