// Measures the parse-and-copy run against peers doing the same job on a
// corpus it writes itself, warm cache and where it may cold, one file system,
// and prints a table of the figures and the ratios.
//   run_bench [--scale FACTOR]    e.g. --scale 0.1 for a quick run
#include "child_process/child_process.h"
#include "core/file_descriptor.h"
#include "core/run.h"
#include "corpus.h"
#include "fastest_runs.h"
#include "floor_copy.h"
#include "flush_timer.h"
#include "formatted.h"
#include "interruption.h"
#include "io_uring_refusal.h"
#include "peers.h"
#include "result_table.h"
#include "scratch_directory.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <variant>
#include <vector>

namespace wrenfold::bench {

namespace {

namespace fs = std::filesystem;

constexpr int timedRounds = 5;
// Small files, every copier followed by its flush.
constexpr double floorTimeRatio = 1.05;
constexpr double smallFileTimeRatio = 1.0;
// Replacing a file makes ext4 write its data back at once, as cp's
// truncation does too; what is left is the new file each replacement takes.
constexpr double replacingTimeRatio = 1.2;
constexpr double largeFileThroughputRatio = 0.95;
// From a cold cache: the run reads ahead where cp waits for one file at a time.
constexpr double coldSmallFileTimeRatio = 0.8;
// Over earlier copies: identical ones are compared and left, others replaced.
constexpr double identicalCopiesTimeRatio = 0.3;
constexpr double otherBytesTimeRatio = 1.05;
constexpr double parseGigabytesPerSecond = 2.0;
constexpr double missingNameTimeRatio = 1.1;
constexpr double letterCaseTimeRatio = 1.25;
// Upper-case entries over the crowded folder: enough to search it often, and
// a hundred times as many, whose run must need no more memory.
constexpr std::size_t crowdedFolderEntries = 16;
constexpr std::size_t crowdedFolderManyEntries = 100 * crowdedFolderEntries;
// Upper-case entries over folders of many long names, over two crowded
// folders in turn, and down a deep path, against the same logs in the
// disk's own case.
constexpr std::size_t longNameEntries = 1000;
constexpr std::size_t longNameBytes = 80;
constexpr std::size_t alternatingEntries = 500;
constexpr std::size_t deepFolderEntries = 20;
constexpr double caseSearchTimeRatio = 3.0;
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

// parseAndCopy in this process, as the window calls it: the number of files
// it copied. Throws unless it opened the log and read every line.
std::size_t runOursCounting(const ListedFiles& files, const Output& output)
{
    const RunResult result = parseAndCopy(files.logPath, output.typed);
    if (!result.status.ok())
        throw std::runtime_error(resultText(result, files.logPath, output.typed));
    const RunTotals& totals = result.totals;
    if (static_cast<std::size_t>(totals.linesParsed) != files.logLines)
        throw std::runtime_error("unexpected totals: " + summaryText(totals, output.typed));
    return static_cast<std::size_t>(totals.filesCopied);
}

// As runOursCounting; throws unless the run copied every listed file.
void runOurs(const ListedFiles& files, const Output& output)
{
    const std::size_t copied = runOursCounting(files, output);
    if (copied != files.fileCount)
        throw std::runtime_error(formatted("the run copied %zu of %zu files", copied, files.fileCount));
}

// Writes the output's file system back, as the run does before it reports.
// Once the run has done so, this finds next to nothing left to write.
void flushOutput(const Output& output)
{
    const FileDescriptor directory(::open(output.directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!directory.isOpen() || ::syncfs(directory.get()) != 0)
        throw std::system_error(errno, std::generic_category(), "cannot write back " + output.directory.string());
}

// The same for a peer that runs as its own program.
void syncOutputCommand(const Output& output)
{
    runChildToSuccess({"sync", "-f", output.directory.string()});
}

// What is wrong with the copies in directory, or nothing: every listed file
// needs a copy of its size under the name its entry gives, and nothing else
// may be there.
std::optional<std::string> faultInCopies(const ListedFiles& files, const fs::path& directory)
{
    std::ifstream list(files.relativeList);
    for (std::string line; std::getline(list, line);) {
        const fs::path copy = directory / copyName(files, line);
        if (!fs::is_regular_file(copy) || fs::file_size(copy) != fs::file_size(files.sourceRoot / line))
            return "no faithful copy at " + copy.string();
    }
    const auto entries = std::distance(fs::directory_iterator(directory), fs::directory_iterator());
    if (static_cast<std::size_t>(entries) != files.fileCount)
        return "unexpected files in " + directory.string();
    return std::nullopt;
}

// Throws unless the directory holds a copy of every listed file under the
// name its entry gives, and nothing else.
void checkFlatCopies(const ListedFiles& files, const fs::path& directory)
{
    if (const auto fault = faultInCopies(files, directory))
        throw std::runtime_error(*fault);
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

// Every copier ends with its copies on the disk, as the run does before it
// reports: the two in this process with syncfs, cp and rsync with sync -f.
std::vector<ResultRow> measureSmallFiles(const ScratchDirectory& scratch, const ListedFiles& files,
                                         const Output& output)
{
    const auto emptied = [&] { emptyOutput(scratch, output); };
    const auto settled = [&] { scratch.settle(); };
    const auto check = [&] { checkFlatCopies(files, output.directory); };
    const auto ours = [&] {
        runOurs(files, output);
        flushOutput(output);
    };
    const auto floorCopy = [&] {
        copyAtTheFloor(files, output.directory);
        flushOutput(output);
    };
    const auto floorCopyInsideTheDrive = [&] {
        copyAtTheFloor(files, output.directory, FloorTarget::FreeName, FloorSource::InsideTheDrive);
        flushOutput(output);
    };
    const auto xargsCopy = [&] {
        runChildToSuccess(xargsCopyCommand(output.directory), files.hostList);
        syncOutputCommand(output);
    };
    const auto rsyncCopy = [&] {
        runChildToSuccess(rsyncCommand(files, output.directory));
        syncOutputCommand(output);
    };

    const auto empty = fastestRuns({{emptied, ours, check},
                                    {emptied, floorCopy, check},
                                    {emptied, xargsCopy, check},
                                    {emptied, rsyncCopy, check},
                                    {emptied, floorCopyInsideTheDrive, check}},
                                   timedRounds);
    const auto over = fastestRuns({{settled, ours, check}, {settled, xargsCopy, check}}, timedRounds);

    const std::string name = formatted("%zu small files", files.fileCount);
    return {timeRow(name + ", empty output", empty[0], "floor copy", empty[1], floorTimeRatio),
            timeRow(name + ", empty output", empty[0], "floor copy opening inside the drive", empty[4], floorTimeRatio),
            timeRow(name + ", empty output", empty[0], "xargs cp", empty[2], smallFileTimeRatio),
            timeRow(name + ", empty output", empty[0], "rsync", empty[3], 0),
            timeRow(name + ", over earlier copies", over[0], "xargs cp", over[1], replacingTimeRatio)};
}

// How much of our run over small files into an empty output its flush
// takes: the syncfs calls in the run, timed where they enter the C library,
// and the one after it. The run should make exactly one.
ResultRow measureFlushShare(const ScratchDirectory& scratch, const ListedFiles& files, const Output& output)
{
    double fastest = std::numeric_limits<double>::infinity();
    double flushOfFastest = 0;
    long fewestCalls = std::numeric_limits<long>::max();
    long mostCalls = 0;
    for (int round = 0; round < timedRounds; ++round) {
        stopIfInterrupted();
        emptyOutput(scratch, output);
        const FlushTally before = flushesSoFar();
        const auto start = std::chrono::steady_clock::now();
        runOurs(files, output);
        const long calls = flushesSoFar().calls - before.calls;
        flushOutput(output);
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        fewestCalls = std::min(fewestCalls, calls);
        mostCalls = std::max(mostCalls, calls);
        if (elapsed.count() < fastest) {
            fastest = elapsed.count();
            flushOfFastest = flushesSoFar().seconds - before.seconds;
        }
    }
    checkFlatCopies(files, output.directory);
    const std::string calls =
        fewestCalls == mostCalls ? formatted("%ld", fewestCalls) : formatted("%ld to %ld", fewestCalls, mostCalls);
    return {formatted("%zu small files, empty output: flush's share", files.fileCount),
            formatted("%.3f s of %.3f s", flushOfFastest, fastest),
            "syncfs calls in a run: " + calls,
            formatted("%.0f%%", 100 * flushOfFastest / fastest),
            "one syncfs in the run",
            fewestCalls == 1 && mostCalls == 1};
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

// Upper-case entries over mixed-case names are found as Windows finds them;
// searching the folders must cost little more than finding names as written.
// A run that finds nothing would be quick, so the row needs every copy.
ResultRow measureLetterCase(const ScratchDirectory& scratch, const ListedFiles& asOnDisk, const ListedFiles& upperCase,
                            const std::string& name, double target, const Output& output)
{
    std::size_t fewestCopied = upperCase.fileCount;
    std::optional<std::string> fault;
    const auto emptied = [&] { emptyOutput(scratch, output); };
    const auto upperCaseRun = [&] { fewestCopied = std::min(fewestCopied, runOursCounting(upperCase, output)); };
    const auto checkUpperCase = [&] { fault = faultInCopies(upperCase, output.directory); };
    const auto checkAsOnDisk = [&] { checkFlatCopies(asOnDisk, output.directory); };
    const auto seconds = fastestRuns(
        {{emptied, upperCaseRun, checkUpperCase}, {emptied, [&] { runOurs(asOnDisk, output); }, checkAsOnDisk}},
        timedRounds);
    ResultRow row = timeRow(name, seconds[0], "own-case log", seconds[1], target);
    if (fewestCopied != upperCase.fileCount || fault) {
        row.ours += formatted(", copied %zu of %zu", fewestCopied, upperCase.fileCount);
        row.met = false;
    }
    return row;
}

// Both end with their copies on the disk.
ResultRow measureLargeFiles(const ScratchDirectory& scratch, const ListedFiles& files, const Output& output)
{
    const auto emptied = [&] { emptyOutput(scratch, output); };
    const auto check = [&] { checkFlatCopies(files, output.directory); };
    const auto oursFlushed = [&] {
        runOurs(files, output);
        flushOutput(output);
    };
    const auto loopFlushed = [&] {
        copyWithCopyFileRange(files, output.directory);
        flushOutput(output);
    };
    const auto seconds = fastestRuns({{emptied, oursFlushed, check}, {emptied, loopFlushed, check}}, timedRounds);
    const double ours = gigabytesPerSecond(files.fileBytes, seconds[0]);
    const double peer = gigabytesPerSecond(files.fileBytes, seconds[1]);
    return {formatted("%zu large files of %llu MiB", files.fileCount, mebibytesOf(files.fileBytes / files.fileCount)),
            rateText(ours),
            "copy_file_range loop " + rateText(peer),
            formatted("%.2fx", ours / peer),
            formatted(">= %.2fx the loop", largeFileThroughputRatio),
            ours / peer >= largeFileThroughputRatio};
}

// Dropping the page cache needs root; without it the cold rows are skipped.
bool canDropCaches()
{
    return ::access("/proc/sys/vm/drop_caches", W_OK) == 0;
}

// Writes back what is dirty and drops every clean page, entry and inode cached.
void dropCaches()
{
    ::sync();
    std::ofstream drop("/proc/sys/vm/drop_caches");
    drop << "3\n";
    drop.flush();
    if (!drop)
        throw std::runtime_error("cannot drop the caches");
}

ResultRow skippedColdRow(const std::string& measurement)
{
    return {measurement, "skipped", "-", "-", "the caches cannot be dropped here (needs root)", std::nullopt};
}

// The fastest times of the run and of peer into an emptied output, every
// cache dropped before each run, both ending with their copies on the disk.
std::vector<double> coldTimesAgainst(const ScratchDirectory& scratch, const ListedFiles& files, const Output& output,
                                     const std::function<void()>& peer)
{
    const auto cold = [&] {
        emptyOutput(scratch, output);
        dropCaches();
    };
    const auto check = [&] { checkFlatCopies(files, output.directory); };
    const auto ours = [&] {
        runOurs(files, output);
        flushOutput(output);
    };
    return fastestRuns({{cold, ours, check}, {cold, peer, check}}, timedRounds);
}

// Both from a cold cache, both ending with their copies on the disk.
ResultRow measureColdSmallFiles(const ScratchDirectory& scratch, const ListedFiles& files, const Output& output)
{
    const std::string name = formatted("%zu small files, cold cache, empty output", files.fileCount);
    if (!canDropCaches())
        return skippedColdRow(name);
    const auto seconds = coldTimesAgainst(scratch, files, output, [&] {
        runChildToSuccess(xargsCopyCommand(output.directory), files.hostList);
        syncOutputCommand(output);
    });
    return timeRow(name, seconds[0], "cold xargs cp", seconds[1], coldSmallFileTimeRatio);
}

enum class IoUring { Allowed, Refused };

// runOurs and the flush after it in a child process, as a run where the
// kernel refuses io_uring (or not) would go. Throws unless it copied every
// listed file.
void runOursInChild(const ListedFiles& files, const Output& output, IoUring ioUring)
{
    constexpr int cannotRefuse = 126;
    const child::Outcome outcome = child::runBody([&] {
        if (ioUring == IoUring::Refused && !refuseIoUring())
            return cannotRefuse;
        try {
            runOurs(files, output);
            flushOutput(output);
            return 0;
        } catch (const std::exception& error) {
            std::fprintf(stderr, "run_bench: in a child: %s\n", error.what());
            return 1;
        }
    });
    if (outcome.exitStatus == cannotRefuse)
        throw std::runtime_error("cannot filter io_uring_setup here");
    if (outcome.exitStatus != 0)
        throw std::runtime_error("a run in a child process failed");
}

// The read-ahead's plain calls where io_uring is refused, against the same
// run with io_uring and against cp, all from a cold cache and ending with
// their copies on the disk; both runs in a child, so the filter holds for
// one alone. Shown for comparison: the fallback should be no slower than a
// run without read-ahead, which cp stands in for.
std::vector<ResultRow> measureColdFallback(const ScratchDirectory& scratch, const ListedFiles& files,
                                           const Output& output)
{
    const std::string name = formatted("%zu small files, cold cache, io_uring refused", files.fileCount);
    if (!canDropCaches())
        return {skippedColdRow(name)};
    if (!kernelOffersIoUring())
        return {{name, "skipped", "-", "-", "the kernel offers no io_uring to compare with", std::nullopt}};
    const auto cold = [&] {
        emptyOutput(scratch, output);
        dropCaches();
    };
    const auto check = [&] { checkFlatCopies(files, output.directory); };
    const auto refused = [&] { runOursInChild(files, output, IoUring::Refused); };
    const auto allowed = [&] { runOursInChild(files, output, IoUring::Allowed); };
    const auto xargsCopy = [&] {
        runChildToSuccess(xargsCopyCommand(output.directory), files.hostList);
        syncOutputCommand(output);
    };
    const auto seconds =
        fastestRuns({{cold, refused, check}, {cold, allowed, check}, {cold, xargsCopy, check}}, timedRounds);
    return {timeRow(name, seconds[0], "cold run with io_uring", seconds[1], 0),
            timeRow(name, seconds[0], "cold xargs cp", seconds[2], 0)};
}

// Writes a file of each listed file's size and name into directory, with
// other bytes than the source's.
void writeOtherBytes(const ListedFiles& files, const fs::path& directory)
{
    emptyDirectory(directory);
    std::ifstream list(files.relativeList);
    for (std::string line; std::getline(list, line);) {
        const auto size = static_cast<std::size_t>(fs::file_size(files.sourceRoot / line));
        std::ofstream(directory / copyName(files, line), std::ios::binary) << std::string(size, '\xA5');
    }
}

// Over identical earlier copies each copier finds its own from the run
// before; over other bytes of the same names and sizes, both replace them.
std::vector<ResultRow> measureOverEarlierCopies(const ScratchDirectory& scratch, const ListedFiles& files,
                                                const Output& output, const Output& peerOutput)
{
    const auto settled = [&] { scratch.settle(); };
    const auto checkOurs = [&] { checkFlatCopies(files, output.directory); };
    const auto checkPeer = [&] { checkFlatCopies(files, peerOutput.directory); };
    const auto ours = [&] {
        runOurs(files, output);
        flushOutput(output);
    };
    const auto xargsCopy = [&] {
        runChildToSuccess(xargsCopyCommand(peerOutput.directory), files.hostList);
        syncOutputCommand(peerOutput);
    };
    const auto floorReplacing = [&] {
        copyAtTheFloor(files, peerOutput.directory, FloorTarget::Replace);
        flushOutput(peerOutput);
    };
    const auto otherBytes = [&](const Output& into) {
        return [&] {
            writeOtherBytes(files, into.directory);
            scratch.settle();
        };
    };
    emptyDirectory(output.directory);
    const auto identical = fastestRuns({{settled, ours, checkOurs}, {settled, xargsCopy, checkPeer}}, timedRounds);
    const auto other = fastestRuns(
        {{otherBytes(output), ours, checkOurs}, {otherBytes(peerOutput), floorReplacing, checkPeer}}, timedRounds);
    emptyDirectory(peerOutput.directory);
    const std::string name = formatted("%zu small files", files.fileCount);
    return {timeRow(name + ", over identical earlier copies", identical[0], "xargs cp", identical[1],
                    identicalCopiesTimeRatio),
            timeRow(name + ", over copies with other bytes", other[0], "floor copy replacing", other[1],
                    otherBytesTimeRatio)};
}

// Both from a cold cache, both ending with their copies on the disk.
ResultRow measureColdLargeFiles(const ScratchDirectory& scratch, const ListedFiles& files, const Output& output)
{
    const std::string name = formatted("%zu large files of %llu MiB, cold cache", files.fileCount,
                                       mebibytesOf(files.fileBytes / files.fileCount));
    if (!canDropCaches())
        return skippedColdRow(name);
    const auto seconds = coldTimesAgainst(scratch, files, output, [&] {
        copyWithCopyFileRange(files, output.directory);
        flushOutput(output);
    });
    const double ours = gigabytesPerSecond(files.fileBytes, seconds[0]);
    const double peer = gigabytesPerSecond(files.fileBytes, seconds[1]);
    return {name,
            rateText(ours),
            "cold copy_file_range loop " + rateText(peer),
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

struct PeakRun {
    long kibibytes;
    std::optional<std::string> fault;  // in the copies the run made
};

// The headless driver's peak resident set over one log, and whether it
// copied every listed file: a run that copies nothing needs little memory.
PeakRun collectPeak(const ListedFiles& log, const Output& output)
{
    emptyDirectory(output.directory);
    const long kibibytes = runChildToSuccess({WRENFOLD_COLLECT_PATH, log.logPath, output.typed}).peakResidentKiB;
    return {kibibytes, faultInCopies(log, output.directory)};
}

bool withinMemoryLimit(long kibibytes)
{
    return static_cast<double>(kibibytes) / 1024 < memoryLimitMebibytes;
}

std::string peakText(const PeakRun& run)
{
    return mebibytesText(run.kibibytes) + (run.fault ? ", copies missing" : "");
}

// A log to measure, with what the row calls it, and the log whose peak it
// must stay level with: the small-file log unless another is given.
struct NamedLog {
    std::string name;
    const ListedFiles& log;
    const ListedFiles* levelWith = nullptr;
    std::string levelWithName = {};
};

std::vector<ResultRow> measurePeakMemory(const ListedFiles& smallFileLog, const std::vector<NamedLog>& otherLogs,
                                         const Output& output)
{
    const std::string limit = formatted("< %.0f MiB", memoryLimitMebibytes);
    const PeakRun small = collectPeak(smallFileLog, output);
    std::vector<ResultRow> rows = {{formatted("peak memory, small-file log (%zu lines)", smallFileLog.logLines),
                                    peakText(small), "-", "-", limit,
                                    withinMemoryLimit(small.kibibytes) && !small.fault}};
    for (const NamedLog& other : otherLogs) {
        const PeakRun peak = collectPeak(other.log, output);
        const PeakRun level = other.levelWith ? collectPeak(*other.levelWith, output) : small;
        const std::string levelName = other.levelWith ? other.levelWithName : "small-file log";
        const double ratio = static_cast<double>(peak.kibibytes) / static_cast<double>(level.kibibytes);
        rows.push_back({"peak memory, " + other.name, peakText(peak), levelName + " " + mebibytesText(level.kibibytes),
                        formatted("%.2fx", ratio), limit + formatted(", <= %.2fx", flatMemoryRatio),
                        withinMemoryLimit(peak.kibibytes) && ratio <= flatMemoryRatio && !peak.fault && !level.fault});
    }
    return rows;
}

// A log in upper case over mixed-case names, the same log in the disk's own
// case, and the headless driver's peak over each.
struct CaseSearch {
    std::string name;
    const ListedFiles& asOnDisk;
    const ListedFiles& upperCase;
    PeakRun asOnDiskPeak = {};
    PeakRun upperCasePeak = {};
};

// Measured in this process while it is still small, before any timed run.
void measureCaseSearchPeaks(std::vector<CaseSearch>& searches, const Output& output)
{
    for (CaseSearch& search : searches) {
        search.asOnDiskPeak = collectPeak(search.asOnDisk, output);
        search.upperCasePeak = collectPeak(search.upperCase, output);
    }
}

ResultRow measureCaseSearch(const ScratchDirectory& scratch, const CaseSearch& search, const Output& output)
{
    ResultRow row =
        measureLetterCase(scratch, search.asOnDisk, search.upperCase, search.name, caseSearchTimeRatio, output);
    row.ours += ", peak " + peakText(search.upperCasePeak);
    row.peer += ", peak " + peakText(search.asOnDiskPeak);
    if (search.asOnDiskPeak.fault || search.upperCasePeak.fault)
        row.met = false;
    return row;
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
    const ListedFiles mixedCase =
        writeMixedCaseFiles(scratch.path() / "mixed-case", sizes.caseFolderCount, sizes.filesPerCaseFolder);
    const ListedFiles upperCase = writeUpperCaseLog(mixedCase, scratch.path() / "upper-case");
    stopIfInterrupted();
    const ListedFiles crowded =
        writeCrowdedFolder(scratch.path() / "crowded", sizes.crowdedFolderNames, crowdedFolderEntries);
    const ListedFiles crowdedMany =
        writeCrowdedFolder(scratch.path() / "crowded-many", sizes.crowdedFolderNames, crowdedFolderManyEntries);
    const ListedFiles longNames = writeCrowdedFolders(scratch.path() / "long-names", 1, sizes.longNameFolderNames,
                                                      longNameBytes, longNameEntries);
    const ListedFiles longNamesUpper = writeUpperCaseLog(longNames, scratch.path() / "long-names-upper");
    const ListedFiles alternating = writeCrowdedFolders(scratch.path() / "alternating", 2, sizes.alternateFolderNames,
                                                        longNameBytes, alternatingEntries);
    const ListedFiles alternatingUpper = writeUpperCaseLog(alternating, scratch.path() / "alternating-upper");
    const ListedFiles deep = writeDeepFolder(scratch.path() / "deep", sizes.deepFolderDepth, deepFolderEntries);
    const ListedFiles deepUpper = writeUpperCaseLog(deep, scratch.path() / "deep-upper");
    std::vector<CaseSearch> caseSearches = {
        {formatted("%zu upper-case entries over one folder of %zu names of %zu bytes", longNames.fileCount,
                   sizes.longNameFolderNames, longNameBytes),
         longNames, longNamesUpper},
        {formatted("%zu upper-case entries alternating between two folders of %zu names of %zu bytes",
                   alternating.fileCount, sizes.alternateFolderNames, longNameBytes),
         alternating, alternatingUpper},
        {formatted("%zu upper-case entries in a folder %zu deep", deep.fileCount, sizes.deepFolderDepth), deep,
         deepUpper},
    };
    const Output output{scratch.path() / "out", driveStylePath(scratch.path() / "out")};
    fs::create_directory(output.directory);
    const Output peerOutput{scratch.path() / "out-peer", driveStylePath(scratch.path() / "out-peer")};
    fs::create_directory(peerOutput.directory);
    scratch.settle();
    stopIfInterrupted();

    // First, while this process is small: a child's peak counts what it
    // inherits at the fork.
    std::fprintf(stderr, "measuring peak memory\n");
    const std::vector<ResultRow> memoryRows =
        measurePeakMemory(smallFiles,
                          {{formatted("%llu MiB log", mebibytesOf(bigLog.logBytes)), bigLog},
                           {formatted("log with a %llu MiB line", mebibytesOf(longLineLog.logBytes)), longLineLog},
                           {formatted("%zu upper-case entries over one folder of %zu names", crowdedFolderManyEntries,
                                      sizes.crowdedFolderNames),
                            crowdedMany, &crowded, formatted("%zu entries", crowdedFolderEntries)}},
                          output);
    measureCaseSearchPeaks(caseSearches, output);
    const long floor = runChildToSuccess({"true"}).peakResidentKiB;
    std::fprintf(stderr, "measuring small files\n");
    std::vector<ResultRow> rows = measureSmallFiles(scratch, smallFiles, output);
    rows.push_back(measureFlushShare(scratch, smallFiles, output));
    std::fprintf(stderr, "measuring small files over earlier copies\n");
    const std::vector<ResultRow> earlierRows = measureOverEarlierCopies(scratch, smallFiles, output, peerOutput);
    rows.insert(rows.end(), earlierRows.begin(), earlierRows.end());
    std::fprintf(stderr, "measuring from a cold cache\n");
    rows.push_back(measureColdSmallFiles(scratch, smallFiles, output));
    const std::vector<ResultRow> fallbackRows = measureColdFallback(scratch, smallFiles, output);
    rows.insert(rows.end(), fallbackRows.begin(), fallbackRows.end());
    rows.push_back(measureColdLargeFiles(scratch, largeFiles, output));
    std::fprintf(stderr, "measuring missing names\n");
    rows.push_back(measureMissingNames(scratch, missingAscii, missingDecoded, output));
    std::fprintf(stderr, "measuring letter case\n");
    rows.push_back(measureLetterCase(scratch, mixedCase, upperCase,
                                     formatted("%zu small files in %zu folders, log in upper case over mixed case",
                                               upperCase.fileCount, sizes.caseFolderCount),
                                     letterCaseTimeRatio, output));
    for (const CaseSearch& search : caseSearches)
        rows.push_back(measureCaseSearch(scratch, search, output));
    std::fprintf(stderr, "measuring large files\n");
    rows.push_back(measureLargeFiles(scratch, largeFiles, output));
    std::fprintf(stderr, "measuring the parse rate\n");
    rows.push_back(measureParseRate(bigLog, output));
    rows.insert(rows.end(), memoryRows.begin(), memoryRows.end());

    std::printf(
        "Warm cache unless a row says cold (every cache dropped before each run), one file\n"
        "system; the small files hold %.1f MiB.\n"
        "Times: the fastest of %d runs after an untimed one, in turns with the peer; the output\n"
        "directory is emptied before each run, except over earlier copies. Ratios: ours against\n"
        "the peer. Copiers end with their copies on the disk: the run with its own flush (syncfs)\n"
        "and then one more, the peers in this process with syncfs, cp and rsync with sync -f.\n"
        "The floor copy: one file at a time into an unnamed file (O_TMPFILE), copy_file_range,\n"
        "futimens, then linkat by descriptor; about 8 calls a file.\n"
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
