// Measures the parse-and-copy run against peers doing the same job on a
// corpus it writes itself, warm and where it may cold, on one file system,
// every side a process of its own, and prints a table of the figures and
// ratios against targets.
//   run_bench [--scale FACTOR]    e.g. --scale 0.05 for a quick look
// Exits 0 when every target is met, 1 when one is missed, 2 on bad usage and
// 3 when a measurement cannot be made, saying why on stderr.
#include "child_process/child_process.h"
#include "contenders.h"
#include "corpus.h"
#include "formatted.h"
#include "interruption.h"
#include "scratch_directory.h"
#include "timed_rows.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace wrenfold::bench {

namespace {

namespace fs = std::filesystem;

// The most each name of a folder searched ignoring case may add to the
// run's peak memory.
constexpr double bytesPerNameLimit = 112;
constexpr double memoryLimitMebibytes = 16;
// A peak this much above the one it is compared with still counts as flat.
constexpr double flatMemoryRatio = 1.1;

constexpr int timedRounds = 5;
// The letter-case rows over crowded or deep folders take a tenth of a second
// or less, where the spread between runs is widest: more rounds cost little.
constexpr int quickRowRounds = 21;
// Kept at any scale: a log line well above the memory target, and a path as
// deep as PATH_MAX allows with one-letter folder names.
constexpr std::size_t largeFileCount = 4;
constexpr std::uint64_t longLineBytes = 64 * mebibyte;
constexpr std::size_t caseFolderCount = 12;
constexpr std::size_t deepFolderDepth = 2000;
// Upper-case entries over folders of many names: few over a crowded folder,
// and a hundred times as many, whose run must need no more memory; more
// over folders of long names, alternating between two, and down a deep path.
constexpr std::size_t crowdedFolderEntries = 16;
constexpr std::size_t longNameEntries = 1000;
constexpr std::size_t longNameBytes = 80;
constexpr std::size_t alternatingEntries = 500;
constexpr std::size_t deepFolderEntries = 20;
// As a real log's: many entries a folder, folder by folder.
constexpr std::size_t entriesPerMissingFolder = 1000;
constexpr std::size_t missingNamesPerFolder = 2500;

constexpr int missedTarget = 1;
constexpr int badUsage = 2;
constexpr int cannotMeasure = 3;

// What scales: the counts of files, names and folders, and the sizes.
struct CorpusSizes {
    std::size_t smallFiles = 20000;
    std::uint64_t largeFileBytes = 256 * mebibyte;
    std::uint64_t bigLogBytes = 1024 * mebibyte;
    std::size_t filesPerCaseFolder = 1000;
    std::size_t crowdedFolderNames = 200000;
    std::size_t longNameFolderNames = 100000;
    std::size_t hugeFolderNames = 500000;
    std::size_t alternateFolderNames = 60000;
    std::size_t missingFolderPaths = 1000;
};

CorpusSizes scaledSizes(double factor)
{
    const auto scaled = [factor](std::uint64_t count) {
        return std::max<std::uint64_t>(1, static_cast<std::uint64_t>(static_cast<double>(count) * factor + 0.5));
    };
    const CorpusSizes full;
    return {scaled(full.smallFiles),
            scaled(full.largeFileBytes / mebibyte) * mebibyte,
            scaled(full.bigLogBytes / mebibyte) * mebibyte,
            scaled(full.filesPerCaseFolder),
            scaled(full.crowdedFolderNames),
            scaled(full.longNameFolderNames),
            scaled(full.hugeFolderNames),
            scaled(full.alternateFolderNames),
            scaled(full.missingFolderPaths)};
}

struct Corpus {
    CorpusSizes sizes;
    ListedFiles small, large, bigLog, longLine, missingAscii, missingDecoded, missingFiles, missingFolders;
    ListedFiles mixedCase, upperCase, deep, deepUpper;
    // Each with its logs: few and many entries, or own case and upper case.
    std::vector<ListedFiles> crowded, longNames, hugeFolder, alternating;
};

Corpus writeCorpus(const fs::path& in, const CorpusSizes& sizes)
{
    Corpus corpus;
    corpus.sizes = sizes;
    corpus.small = writeSmallFiles(in / "small", sizes.smallFiles);
    corpus.large = writeLargeFiles(in / "large", largeFileCount, sizes.largeFileBytes);
    corpus.bigLog = writeBigLog(in / "big-log", sizes.bigLogBytes);
    corpus.longLine = writeLongLineLog(in / "long-line", longLineBytes);
    stopIfInterrupted();
    corpus.missingAscii = writeLogWithMissingEntries(corpus.small, in / "missing-ascii", MissingNames::Ascii);
    corpus.missingDecoded = writeLogWithMissingEntries(corpus.small, in / "missing-decoded", MissingNames::Windows1252);
    corpus.missingFiles = writeMissingFileLog(in / "missing-files", corpus.small.sourceRoot,
                                              (sizes.smallFiles + 49) / 50, missingNamesPerFolder);
    corpus.missingFolders = writeMissingFileLog(in / "missing-folders", in / "missing-folders" / "sources",
                                                sizes.missingFolderPaths, entriesPerMissingFolder);
    corpus.mixedCase = writeMixedCaseFiles(in / "mixed-case", caseFolderCount, sizes.filesPerCaseFolder);
    corpus.upperCase = writeUpperCaseLog(corpus.mixedCase, in / "upper-case");
    stopIfInterrupted();
    const auto bothCases = [](std::size_t entries) {
        return std::vector<CrowdedLog>{{"own-case", entries, EntryCase::AsOnDisk},
                                       {"upper-case", entries, EntryCase::Upper}};
    };
    corpus.crowded = writeCrowdedFolders(
        in / "crowded", 1, sizes.crowdedFolderNames, 15,
        {{"few", crowdedFolderEntries, EntryCase::Upper}, {"many", 100 * crowdedFolderEntries, EntryCase::Upper}});
    corpus.longNames =
        writeCrowdedFolders(in / "long-names", 1, sizes.longNameFolderNames, longNameBytes, bothCases(longNameEntries));
    corpus.hugeFolder =
        writeCrowdedFolders(in / "huge-folder", 1, sizes.hugeFolderNames, longNameBytes, bothCases(longNameEntries));
    corpus.alternating = writeCrowdedFolders(in / "alternating", 2, sizes.alternateFolderNames, longNameBytes,
                                             bothCases(alternatingEntries));
    corpus.deep = writeDeepFolder(in / "deep", deepFolderDepth, deepFolderEntries);
    corpus.deepUpper = writeUpperCaseLog(corpus.deep, in / "deep-upper");
    return corpus;
}

// A log in upper case over mixed-case names, the same log in the disk's own
// case, and collect's peak over each.
struct CaseSearch {
    std::string name;
    const ListedFiles& asOnDisk;
    const ListedFiles& upperCase;
    long asOnDiskPeakKiB = 0;
    long upperCasePeakKiB = 0;
};

// Every side of a row copies into an output directory of its own.
struct Bench {
    const ScratchDirectory& scratch;
    std::vector<Output> outputs;
};

// What a side's output directory holds before each run.
enum class Start {
    EmptyOutput,
    EarlierCopies,    // what its own previous run left
    OtherBytes,       // files of the copies' names and sizes holding other bytes
    ColdEmptyOutput,  // nothing, and every cache dropped
};

// A contender copying the files that files lists into output, which is
// written back before each run so that no writeback falls on the next.
Contender contender(const Bench& bench, Start start, const Output& output, const ListedFiles& files, std::string name,
                    std::function<double()> run)
{
    const auto prepare = [&bench, start, &output, &files] {
        if (start != Start::EarlierCopies)
            emptyDirectory(output.directory);
        if (start == Start::OtherBytes)
            writeOtherBytes(files, output.directory);
        bench.scratch.settle();
        if (start == Start::ColdEmptyOutput)
            dropCaches();
    };
    return {std::move(name), prepare, std::move(run), [&output, &files] { checkCopies(files, output.directory); }};
}

// One side of a timed row: side over files, named as it is unless said.
struct Entrant {
    Side side;
    const ListedFiles& files;
    std::string name = {};
};

// The fastest times of the entrants, in turns, each run from start.
std::vector<Timed> timeSides(const Bench& bench, Start start, const std::vector<Entrant>& entrants,
                             int rounds = timedRounds)
{
    std::vector<Contender> contenders;
    for (std::size_t index = 0; index < entrants.size(); ++index) {
        const Entrant& entrant = entrants[index];
        const Output& output = bench.outputs.at(index);
        contenders.push_back(contender(bench, start, output, entrant.files,
                                       entrant.name.empty() ? nameOf(entrant.side) : entrant.name,
                                       [&entrant, &output] { return runSide(entrant.side, entrant.files, output); }));
        // The read loop copies nothing, and checks what it counted itself.
        if (entrant.side == Side::ReadLoop)
            contenders.back().check = [] {};
    }
    const std::vector<Timed> times = fastestRuns(contenders, rounds);
    for (const Output& output : bench.outputs)
        emptyDirectory(output.directory);
    return times;
}

std::string mebibytesText(long kibibytes)
{
    return formatted("%.1f MiB", static_cast<double>(kibibytes) / 1024);
}

// How much of the run its flush takes; it should make exactly one.
ResultRow measureFlushShare(const Bench& bench, const ListedFiles& files)
{
    std::vector<FlushTally> tallies;
    const Output& output = bench.outputs.front();
    const auto counted = [&] {
        tallies.push_back(runCollectCountingFlushes(files, output, bench.scratch.path() / "syncfs.tally"));
        return tallies.back().runSeconds;
    };
    const double fastest =
        fastestRuns({contender(bench, Start::EmptyOutput, output, files, "run", counted)}, timedRounds)[0].seconds;
    long fewest = LONG_MAX;
    long most = 0;
    FlushTally ofFastest;
    for (const FlushTally& tally : tallies) {
        fewest = std::min(fewest, tally.calls);
        most = std::max(most, tally.calls);
        if (tally.runSeconds == fastest)
            ofFastest = tally;
    }
    emptyDirectory(output.directory);
    return {formatted("%zu small files, empty output: flush's share", files.fileCount),
            formatted("%.3f s of %.3f s", ofFastest.seconds, ofFastest.runSeconds),
            fewest == most ? formatted("syncfs calls a run: %ld", fewest)
                           : formatted("syncfs calls a run: %ld to %ld", fewest, most),
            formatted("%.0f%%", 100 * ofFastest.seconds / ofFastest.runSeconds),
            "one syncfs in the run",
            fewest == 1 && most == 1};
}

std::vector<ResultRow> measureTimes(const Bench& bench, const Corpus& corpus, const std::vector<CaseSearch>& searches)
{
    const ListedFiles& small = corpus.small;
    const ListedFiles& large = corpus.large;
    const std::string smallFiles = formatted("%zu small files", small.fileCount);
    const std::string largeFiles =
        formatted("%zu large files of %llu MiB", large.fileCount,
                  static_cast<unsigned long long>(large.fileBytes / large.fileCount / mebibyte));
    std::fprintf(stderr, "measuring small files\n");
    auto times = timeSides(bench, Start::EmptyOutput,
                           {{Side::Run, small},
                            {Side::FloorInsideTheDrive, small},
                            {Side::FloorByPath, small},
                            {Side::XargsCp, small},
                            {Side::Rsync, small}});
    std::vector<ResultRow> rows = {timeRow(smallFiles + ", empty output", times[0], times[1], 1.05),
                                   timeRow(smallFiles + ", empty output", times[0], times[2], std::nullopt),
                                   timeRow(smallFiles + ", empty output", times[0], times[3], 1.0),
                                   timeRow(smallFiles + ", empty output", times[0], times[4], std::nullopt),
                                   measureFlushShare(bench, small)};

    std::fprintf(stderr, "measuring small files over earlier copies\n");
    times = timeSides(bench, Start::EarlierCopies, {{Side::Run, small}, {Side::XargsCp, small}});
    rows.push_back(timeRow(smallFiles + ", over identical earlier copies", times[0], times[1], 0.3));
    times = timeSides(bench, Start::OtherBytes,
                      {{Side::Run, small}, {Side::FloorComparingFirst, small}, {Side::XargsCp, small}});
    rows.push_back(timeRow(smallFiles + ", over earlier copies with other bytes", times[0], times[1], 1.05));
    // Replacing a file makes ext4 write its data back at once, as cp's
    // truncation does too; what is left is the new file each replacement takes.
    rows.push_back(timeRow(smallFiles + ", over earlier copies with other bytes", times[0], times[2], 1.2));

    std::fprintf(stderr, "measuring from a cold cache\n");
    const std::string cold = smallFiles + ", cold cache, empty output";
    const std::string refused = smallFiles + ", cold cache, io_uring refused";
    const std::string coldLarge = largeFiles + ", cold cache";
    const std::string noDrop = "the caches cannot be dropped here (needs root)";
    if (!canDropCaches()) {
        for (const std::string& name : {cold, refused, refused, coldLarge})
            rows.push_back(skippedRow(name, noDrop));
    } else {
        // The run reads ahead where cp waits for one file at a time. With
        // io_uring refused its read-ahead makes plain calls, which should be
        // no slower than a run without read-ahead, as cp stands in for.
        const bool ioUring = kernelOffersIoUring();
        std::vector<Entrant> entrants = {{Side::Run, small, "run with io_uring"}, {Side::XargsCp, small}};
        if (ioUring)
            entrants.push_back({Side::RunRefusingIoUring, small});
        times = timeSides(bench, Start::ColdEmptyOutput, entrants);
        rows.push_back(timeRow(cold, times[0], times[1], 0.8));
        for (std::size_t peer : {0, 1})
            rows.push_back(ioUring ? timeRow(refused, times[2], times[peer], std::nullopt)
                                   : skippedRow(refused, "the kernel offers no io_uring to refuse"));
        times = timeSides(bench, Start::ColdEmptyOutput, {{Side::Run, large}, {Side::CopyFileRangeLoop, large}});
        rows.push_back(rateRow(coldLarge, large.fileBytes, times[0], times[1], 0.95));
    }

    std::fprintf(stderr, "measuring large files, missing names and letter case\n");
    times = timeSides(bench, Start::EmptyOutput, {{Side::Run, large}, {Side::CopyFileRangeLoop, large}});
    rows.push_back(rateRow(largeFiles, large.fileBytes, times[0], times[1], 0.95));
    times = timeSides(bench, Start::EmptyOutput,
                      {{Side::Run, corpus.missingDecoded}, {Side::Run, corpus.missingAscii, "run, ASCII names log"}});
    rows.push_back(timeRow(smallFiles + ", 5% of entries missing, non-ASCII names", times[0], times[1], 1.1));
    times = timeSides(bench, Start::EmptyOutput,
                      {{Side::Run, corpus.upperCase}, {Side::Run, corpus.mixedCase, "run, own-case log"}});
    rows.push_back(timeRow(formatted("%zu small files in %zu folders, log in upper case over mixed case",
                                     corpus.upperCase.fileCount, caseFolderCount),
                           times[0], times[1], 1.25));
    for (const CaseSearch& search : searches) {
        times = timeSides(bench, Start::EmptyOutput,
                          {{Side::Run, search.upperCase},
                           {Side::FloorListingFolders, search.asOnDisk},
                           {Side::Run, search.asOnDisk, "run, own-case log"}},
                          quickRowRounds);
        ResultRow row = timeRow(search.name, times[0], times[1], 1.5);
        row.ours += ", peak " + mebibytesText(search.upperCasePeakKiB);
        row.peer += formatted("; own-case log %.3f s, peak ", times[2].seconds) + mebibytesText(search.asOnDiskPeakKiB);
        rows.push_back(row);
    }

    std::fprintf(stderr, "measuring missing entries and the parse rate\n");
    for (const ListedFiles* missing : {&corpus.missingFolders, &corpus.missingFiles}) {
        times = timeSides(bench, Start::EmptyOutput, {{Side::Run, *missing}, {Side::Openat2Floor, *missing}});
        rows.push_back(timeRow(formatted(missing == &corpus.missingFiles ? "%zu missing files in existing folders"
                                                                         : "%zu entries whose folders are missing",
                                         missing->entryCount),
                               times[0], times[1], 2.0));
    }
    const ListedFiles& log = corpus.bigLog;
    times = timeSides(bench, Start::EmptyOutput, {{Side::Run, log}, {Side::ReadLoop, log}});
    // The read loop does only what the run's line reader must do: find the
    // line ends. The run also classifies every line.
    ResultRow parse = rateRow(formatted("parse a %llu MiB log, %zu entries",
                                        static_cast<unsigned long long>(log.logBytes / mebibyte), log.fileCount),
                              log.logBytes, times[0], times[1], 0.9);
    constexpr double parseGigabytesPerSecond = 2.0;
    parse.target = formatted(">= %.2f GB/s, ", parseGigabytesPerSecond) + parse.target;
    parse.met = *parse.met && gigabytesPerSecond(log.logBytes, times[0].seconds) >= parseGigabytesPerSecond;
    rows.push_back(parse);
    return rows;
}

// collect's largest resident set over the log, its copies checked. It
// counts what the child inherits at the fork, so it is measured first,
// while this process is small.
long collectPeakKiB(const Bench& bench, const ListedFiles& log)
{
    const Output& output = bench.outputs.front();
    emptyDirectory(output.directory);
    const long kibibytes = runCollect(log, output).peakResidentKiB;
    checkCopies(log, output.directory);
    return kibibytes;
}

bool withinMemoryLimit(long kibibytes)
{
    return static_cast<double>(kibibytes) / 1024 < memoryLimitMebibytes;
}

std::vector<ResultRow> measurePeaks(const Bench& bench, const Corpus& corpus, std::vector<CaseSearch>& searches)
{
    std::fprintf(stderr, "measuring peak memory\n");
    const long smallPeak = collectPeakKiB(bench, corpus.small);
    std::vector<ResultRow> rows = {{formatted("peak memory, small-file log (%zu lines)", corpus.small.logLines),
                                    mebibytesText(smallPeak), "-", "-", formatted("< %.0f MiB", memoryLimitMebibytes),
                                    withinMemoryLimit(smallPeak)}};
    // Each peak must stay within the limit and level with another.
    const auto levelRow = [&](const std::string& name, const ListedFiles& log, const std::string& levelName,
                              long levelKiB) {
        const long peakKiB = collectPeakKiB(bench, log);
        const double ratio = static_cast<double>(peakKiB) / static_cast<double>(levelKiB);
        rows.push_back({"peak memory, " + name, mebibytesText(peakKiB), levelName + " " + mebibytesText(levelKiB),
                        formatted("%.2fx", ratio),
                        formatted("< %.0f MiB, <= %.2fx", memoryLimitMebibytes, flatMemoryRatio),
                        withinMemoryLimit(peakKiB) && ratio <= flatMemoryRatio});
    };
    levelRow(formatted("%llu MiB log", static_cast<unsigned long long>(corpus.bigLog.logBytes / mebibyte)),
             corpus.bigLog, "small-file log", smallPeak);
    levelRow(formatted("log with a %llu MiB line", static_cast<unsigned long long>(longLineBytes / mebibyte)),
             corpus.longLine, "small-file log", smallPeak);
    levelRow(formatted("%zu upper-case entries over one folder of %zu names", corpus.crowded[1].fileCount,
                       corpus.sizes.crowdedFolderNames),
             corpus.crowded[1], formatted("%zu entries", corpus.crowded[0].fileCount),
             collectPeakKiB(bench, corpus.crowded[0]));
    for (CaseSearch& search : searches) {
        search.asOnDiskPeakKiB = collectPeakKiB(bench, search.asOnDisk);
        search.upperCasePeakKiB = collectPeakKiB(bench, search.upperCase);
    }
    // What each name of the searched folder adds to the own-case log's peak.
    for (const auto& [search, names] : {std::pair{&searches[0], corpus.sizes.longNameFolderNames},
                                        std::pair{&searches[3], corpus.sizes.hugeFolderNames}}) {
        const double bytesPerName =
            static_cast<double>(search->upperCasePeakKiB - search->asOnDiskPeakKiB) * 1024 / static_cast<double>(names);
        rows.push_back({"peak memory, " + search->name, mebibytesText(search->upperCasePeakKiB),
                        "own-case log " + mebibytesText(search->asOnDiskPeakKiB),
                        formatted("%.0f B/name", bytesPerName), formatted("<= %.0f bytes a name", bytesPerNameLimit),
                        bytesPerName <= bytesPerNameLimit});
    }
    return rows;
}

void printPreamble(const Corpus& corpus, long idleChildKiB)
{
    std::printf(
        "Warm cache unless a row says cold (every cache dropped before each run); one file system; the small files\n"
        "hold %.1f MiB. Every side runs as processes of its own, timed fork to reaping, several in a row together.\n"
        "Times: the fastest of %d rounds (%d for the rows over crowded or deep folders) after an untimed one, the\n"
        "sides of a row in turns, each into an output directory of its own, its copies checked after its first run\n"
        "(every listed file that exists, byte for byte, and nothing else). Ratios: ours / peer, in time or, for\n"
        "GB/s, in throughput. Every copier ends with its copies on the disk: the run by its own syncfs, the peer\n"
        "program's copiers by one syncfs, cp and rsync by sync -f. Peak memory: collect's largest resident set (a\n"
        "child doing nothing: %.1f MiB).\n\n"
        "What each side does:\n",
        static_cast<double>(corpus.small.fileBytes) / mebibyte, timedRounds, quickRowRounds,
        static_cast<double>(idleChildKiB) / 1024);
    printSides();
    std::printf("\n");
}

int runBenchmark(double scale)
{
    const ScratchDirectory scratch;
    std::fprintf(stderr, "writing the corpus\n");
    const Corpus corpus = writeCorpus(scratch.path(), scaledSizes(scale));
    const CorpusSizes& sizes = corpus.sizes;
    const std::string overNames = "%zu upper-case entries over one folder of %zu names of %zu bytes";
    std::vector<CaseSearch> searches = {
        {formatted(overNames.c_str(), corpus.longNames[1].fileCount, sizes.longNameFolderNames, longNameBytes),
         corpus.longNames[0], corpus.longNames[1]},
        {formatted("%zu upper-case entries alternating between two folders of %zu names of %zu bytes",
                   corpus.alternating[1].fileCount, sizes.alternateFolderNames, longNameBytes),
         corpus.alternating[0], corpus.alternating[1]},
        {formatted("%zu upper-case entries in a folder %zu deep", corpus.deepUpper.fileCount, deepFolderDepth),
         corpus.deep, corpus.deepUpper},
        {formatted(overNames.c_str(), corpus.hugeFolder[1].fileCount, sizes.hugeFolderNames, longNameBytes),
         corpus.hugeFolder[0], corpus.hugeFolder[1]},
    };
    Bench bench{scratch, {}};
    for (int side = 0; side < 5; ++side) {
        const fs::path directory = scratch.path() / formatted("out%d", side);
        fs::create_directory(directory);
        bench.outputs.push_back({directory, driveStylePath(directory)});
    }
    stopIfInterrupted();

    const std::vector<ResultRow> peakRows = measurePeaks(bench, corpus, searches);
    const long idleChildKiB = child::run({.arguments = {"true"}}).peakResidentKiB;
    // The fourth search is only for its peak.
    searches.pop_back();
    std::vector<ResultRow> rows = measureTimes(bench, corpus, searches);
    rows.insert(rows.end(), peakRows.begin(), peakRows.end());

    printPreamble(corpus, idleChildKiB);
    printResultTable(rows);
    std::fflush(stdout);
    const auto missed = std::count_if(rows.begin(), rows.end(), [](const ResultRow& row) { return row.met == false; });
    if (missed == 0)
        return 0;
    std::fprintf(stderr, "run_bench: %zu targets missed\n", static_cast<std::size_t>(missed));
    return missedTarget;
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

}  // namespace

}  // namespace wrenfold::bench

int main(int argc, char** argv)
{
    using namespace wrenfold::bench;
    const std::optional<double> scale = scaleFromArguments(argc, argv);
    if (!scale) {
        std::fprintf(stderr, "usage: run_bench [--scale FACTOR]\n");
        return badUsage;
    }
    noteInterruptions();
    try {
        return runBenchmark(*scale);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "run_bench: %s\n", error.what());
        return cannotMeasure;
    }
}
