// Measures the parse-and-copy run against peers doing the same job on a
// corpus it writes itself, warm and where it may cold, on one file system,
// every side a process of its own, and prints a table of the figures and
// ratios against targets.
//   run_bench [--scale FACTOR]    e.g. --scale 0.05 for a quick look
// Exits 0 when every target is met, 1 when one is missed, 2 on bad usage and
// 3 when a measurement cannot be made, saying why on stderr (a row that
// fails says so in the table, and the rows after it are still measured).
#include "child_process/child_process.h"
#include "contenders.h"
#include "corpus.h"
#include "formatted.h"
#include "interruption.h"
#include "measured_row.h"
#include "mounted_drive.h"
#include "scratch_directory.h"
#include "timed_rows.h"
#include "tmpfs_stick.h"

#include <linux/magic.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/vfs.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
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

// The letter-case rows over crowded or deep folders take a tenth of a second
// or less, where the spread between runs is widest: more rounds cost little.
constexpr int quickRowRounds = 21;
// A run over a drive's files takes seconds, where runs spread least.
constexpr int driveRowRounds = 3;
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
constexpr std::size_t namelessEntryFolders = 100;
// More folders than the run keeps found, so that going round them tells
// what it keeps of each.
constexpr std::size_t roundMissFolders = 500;
constexpr std::size_t driveFolderCount = 100;
// A row's sides each copy into an output of their own: the most any row
// has on the scratch drive, and on a mounted one, whose image holds them.
constexpr int outputsOnScratch = 7;
constexpr int outputsPerDrive = 5;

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
    std::size_t namelessEntriesPerFolder = 1000;
    std::size_t roundMisses = 1000000;
    std::size_t driveFiles = 10000;
    std::vector<std::uint64_t> driveLargeFileBytes = {50 * mebibyte, 100 * mebibyte, 200 * mebibyte};
    std::size_t fatFiles = 150;
};

CorpusSizes scaledSizes(double factor)
{
    const auto scaled = [factor](std::uint64_t count) {
        return std::max<std::uint64_t>(1, static_cast<std::uint64_t>(static_cast<double>(count) * factor + 0.5));
    };
    const auto scaledBytes = [&scaled](std::uint64_t bytes) { return scaled(bytes / mebibyte) * mebibyte; };
    const CorpusSizes full;
    CorpusSizes sizes = {scaled(full.smallFiles),
                         scaledBytes(full.largeFileBytes),
                         scaledBytes(full.bigLogBytes),
                         scaled(full.filesPerCaseFolder),
                         scaled(full.crowdedFolderNames),
                         scaled(full.longNameFolderNames),
                         scaled(full.hugeFolderNames),
                         scaled(full.alternateFolderNames),
                         scaled(full.missingFolderPaths),
                         scaled(full.namelessEntriesPerFolder),
                         scaled(full.roundMisses),
                         scaled(full.driveFiles),
                         {},
                         scaled(full.fatFiles)};
    for (const std::uint64_t bytes : full.driveLargeFileBytes)
        sizes.driveLargeFileBytes.push_back(scaledBytes(bytes));
    return sizes;
}

// A drive's files with their logs in their own case and in upper case.
struct DriveFiles {
    ListedFiles ownCase, upperCase;
};

struct Corpus {
    CorpusSizes sizes;
    ListedFiles small, large, bigLog, longLine, missingAscii, missingDecoded, missingFiles, missingFolders;
    ListedFiles mixedCase, upperCase, deep, deepUpper, roundMisses;
    // Each with its logs: few and many entries, or own case and upper case.
    std::vector<ListedFiles> crowded, longNames, hugeFolder, alternating;
    // The long names again, on a drive of their own: none where it cannot be mounted.
    std::vector<ListedFiles> longNamesOnAStick;  // their logs typed as the host writes them
    CyrillicLogs cyrillic;
    // Entries that name nothing, in existing or missing folders.
    ListedFiles namelessInFolders, namelessInFoldersAscii, namelessFolders, namelessFoldersAscii;
    // The same drive's files on each file system they are read from, and a
    // few for the slow FAT driver.
    std::map<Drive, DriveFiles> driveFiles;
    DriveFiles fatFiles;
};

// The bytes of the drive corpus, large files too.
std::uint64_t driveCorpusBytes(const CorpusSizes& sizes)
{
    std::uint64_t bytes = sizes.driveFiles * 102 * 1024;
    for (const std::uint64_t large : sizes.driveLargeFileBytes)
        bytes += large;
    return bytes;
}

DriveFiles writeDriveCorpus(const fs::path& logs, const fs::path& sourceRoot, std::size_t fileCount,
                            const std::vector<std::uint64_t>& largeFileBytes)
{
    DriveFiles files;
    files.ownCase = writeDriveFiles(logs / "own-case", sourceRoot, fileCount, driveFolderCount, largeFileBytes);
    files.upperCase = writeUpperCaseLog(files.ownCase, logs / "upper-case");
    return files;
}

Corpus writeCorpus(const fs::path& in, const CorpusSizes& sizes, const std::map<Drive, MountedDrive*>& drives,
                   const TmpfsStick& stick)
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
    corpus.roundMisses = writeMissesRoundFolders(in / "round-misses", roundMissFolders, sizes.roundMisses);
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
    if (stick.isMounted()) {
        corpus.longNamesOnAStick = writeCrowdedFolders(stick.mountPoint() / "long-names", 1, sizes.longNameFolderNames,
                                                       longNameBytes, bothCases(longNameEntries));
        for (ListedFiles& files : corpus.longNamesOnAStick)
            files = typedAsTheHostWritesIt(files, stick.mountPoint());
    }
    corpus.hugeFolder =
        writeCrowdedFolders(in / "huge-folder", 1, sizes.hugeFolderNames, longNameBytes, bothCases(longNameEntries));
    corpus.alternating = writeCrowdedFolders(in / "alternating", 2, sizes.alternateFolderNames, longNameBytes,
                                             bothCases(alternatingEntries));
    corpus.deep = writeDeepFolder(in / "deep", deepFolderDepth, deepFolderEntries);
    corpus.deepUpper = writeUpperCaseLog(corpus.deep, in / "deep-upper");
    stopIfInterrupted();
    corpus.cyrillic = writeCyrillicFiles(in / "cyrillic", sizes.smallFiles);
    const fs::path nameless = in / "nameless";
    const auto namelessLog = [&](const char* name, MissingNames names, Folders folders) {
        return writeNamelessEntries(nameless / name, nameless / "sources", namelessEntryFolders,
                                    sizes.namelessEntriesPerFolder, names, folders);
    };
    corpus.namelessInFolders = namelessLog("in-folders", MissingNames::Windows1252, Folders::Existing);
    corpus.namelessInFoldersAscii = namelessLog("in-folders-ascii", MissingNames::Ascii, Folders::Existing);
    corpus.namelessFolders = namelessLog("folders", MissingNames::Windows1252, Folders::Missing);
    corpus.namelessFoldersAscii = namelessLog("folders-ascii", MissingNames::Ascii, Folders::Missing);
    stopIfInterrupted();
    corpus.driveFiles[Drive::Scratch] = writeDriveCorpus(in / "drive-files", in / "drive-files" / "sources",
                                                         sizes.driveFiles, sizes.driveLargeFileBytes);
    for (const auto& [drive, mounted] : drives) {
        if (drive == Drive::Fat32 || !mounted->isMounted())
            continue;
        std::fprintf(stderr, "writing the drive's files on %s\n", mounted->name().c_str());
        corpus.driveFiles[drive] =
            writeDriveCorpus(in / ("drive-files-" + std::to_string(static_cast<int>(drive))),
                             mounted->mountPoint() / "files", sizes.driveFiles, sizes.driveLargeFileBytes);
        stopIfInterrupted();
    }
    // FAT32 keeps no file of 4 GiB, and its driver is slow: few small files.
    corpus.fatFiles = writeDriveCorpus(in / "fat-files", in / "fat-files" / "sources", sizes.fatFiles, {});
    return corpus;
}

// A log in upper case over mixed-case names, the same log in the disk's own
// case, wrenfold-collect's peak over each, and the most the run may take against
// the floor that lists each folder once.
struct CaseSearch {
    std::string name;
    const ListedFiles& asOnDisk;
    const ListedFiles& upperCase;
    double atMost;
    bool crowded;  // over folders of many names
};

std::string scratchFileSystemName(const fs::path& scratch)
{
    struct statfs status {};
    if (::statfs(scratch.c_str(), &status) == 0 && status.f_type == EXT4_SUPER_MAGIC)
        return "ext4";
    return "the scratch file system";
}

// The rows over a drive's files: a pair of drives, cold and warm, into an
// empty output and over identical earlier copies, with the peers and
// targets of that pair.
struct DrivePair {
    Drive source, output;
    std::string name;
    const DriveFiles& files;
    std::optional<double> emptyOutputTarget = {};     // against the copier that keeps what the output keeps
    std::optional<double> overCopiesWarmTarget = {};  // against rsync's quick check
    std::optional<double> overCopiesColdTarget = {};
    std::optional<double> overCopiesAgainstOwnFirst = {};  // against the run's own first run into an empty folder
    bool withEmptyOutput = true;
    // rsync sets the mode of every file it makes, which fusefat refuses
    // (ENOSYS), so that rsync fails onto FAT whatever it is told.
    bool rsyncRuns = true;
};

void addDriveRows(std::vector<Row>& rows, const DrivePair& pair)
{
    const ListedFiles& files = pair.files.ownCase;
    const bool ontoFuse = pair.output != Drive::Scratch;
    const std::string what = formatted("%s, %zu files of %.1f MiB", pair.name.c_str(), files.fileCount,
                                       static_cast<double>(files.fileBytes) / mebibyte);
    for (const Cache cache : {Cache::Cold, Cache::Warm}) {
        const std::string state = cache == Cache::Cold ? ", cold" : ", warm";
        if (pair.withEmptyOutput) {
            Row row{what + state + ", empty output",
                    {{Side::Run, files},
                     {ontoFuse ? Side::XargsCpTimestamps : Side::XargsCp, files},
                     {ontoFuse ? Side::FloorByTemporaryName : Side::FloorInsideTheDrive, files}},
                    {{0, 1, pair.emptyOutputTarget}, {0, 2}}};
            row.cache = cache;
            row.rounds = driveRowRounds;
            row.source = pair.source;
            row.output = pair.output;
            rows.push_back(row);
        }
        Row row{what + state + ", over identical earlier copies", {{Side::Run, files}}, {}};
        if (pair.rsyncRuns) {
            row.sides.push_back({Side::Rsync, files});
            row.sides.push_back({Side::RsyncChecksum, files});
            row.comparisons.push_back(
                {0, 1, cache == Cache::Cold ? pair.overCopiesColdTarget : pair.overCopiesWarmTarget});
            row.comparisons.push_back({0, 2});
        }
        if (pair.overCopiesAgainstOwnFirst) {
            row.sides.push_back({Side::Run, files, "run's first run, empty output", Start::EmptyOutput});
            row.comparisons.push_back({0, row.sides.size() - 1, pair.overCopiesAgainstOwnFirst});
        }
        row.start = Start::EarlierCopies;
        row.cache = cache;
        row.rounds = driveRowRounds;
        row.source = pair.source;
        row.output = pair.output;
        rows.push_back(row);
    }
}

std::vector<Row> timedRows(const Corpus& corpus, const std::vector<CaseSearch>& searches,
                           const std::string& scratchName)
{
    const ListedFiles& small = corpus.small;
    const ListedFiles& large = corpus.large;
    const std::string smallFiles = formatted("%zu small files", small.fileCount);
    const std::string largeFiles =
        formatted("%zu large files of %llu MiB", large.fileCount,
                  static_cast<unsigned long long>(large.fileBytes / large.fileCount / mebibyte));
    const std::string refused = smallFiles + ", cold cache, io_uring refused";
    std::vector<Row> rows = {
        {smallFiles + ", empty output",
         {{Side::Run, small},
          {Side::FloorInsideTheDrive, small},
          {Side::FloorByPath, small},
          {Side::XargsCp, small},
          {Side::Rsync, small},
          {Side::RunAsTheWindowCallsIt, small},
          {Side::RunOnATerminal, small}},
         // What the command adds to the window's run: telling it of the run
         // as it goes, and drawing that on a terminal.
         {{0, 1, 1.05},
          {0, 2},
          {0, 3, 1.0},
          {0, 4},
          {0, 5, 1.05, smallFiles + ", empty output: the observer's cost"},
          {6, 0, 1.05, smallFiles + ", empty output: the progress line's cost"}}},
        {smallFiles + ", over identical earlier copies",
         {{Side::Run, small}, {Side::XargsCp, small}},
         {{0, 1, 0.3}},
         Start::EarlierCopies},
        // Replacing a file makes ext4 write its data back at once, as cp's
        // truncation does too; what is left is the new file each replacement
        // takes.
        {smallFiles + ", over earlier copies with other bytes",
         {{Side::Run, small}, {Side::FloorComparingFirst, small}, {Side::XargsCp, small}},
         {{0, 1, 1.05}, {0, 2, 1.2}},
         Start::OtherBytes},
        // The run reads ahead where cp waits for one file at a time. With
        // io_uring refused its read-ahead makes plain calls, which should be
        // no slower than a run without read-ahead, as cp stands in for.
        {smallFiles + ", cold cache, empty output",
         {{Side::Run, small, "run with io_uring"}, {Side::XargsCp, small}, {Side::RunRefusingIoUring, small}},
         {{0, 1, 0.8}, {2, 0, std::nullopt, refused}, {2, 1, std::nullopt, refused}},
         Start::EmptyOutput,
         Cache::Cold},
        {largeFiles + ", cold cache",
         {{Side::Run, large}, {Side::CopyFileRangeLoop, large}},
         {{0, 1, 0.95, {}, Figure::CopyRate}},
         Start::EmptyOutput,
         Cache::Cold},
        {largeFiles, {{Side::Run, large}, {Side::CopyFileRangeLoop, large}}, {{0, 1, 0.95, {}, Figure::CopyRate}}},
        {smallFiles + ", 5% of entries missing, non-ASCII names",
         {{Side::Run, corpus.missingDecoded}, {Side::Run, corpus.missingAscii, "run, ASCII names log"}},
         {{0, 1, 1.1}}},
        {formatted("%zu small files in %zu folders, log in upper case over mixed case", corpus.upperCase.fileCount,
                   caseFolderCount),
         {{Side::Run, corpus.upperCase}, {Side::Run, corpus.mixedCase, "run, own-case log"}},
         {{0, 1, 1.25}}},
    };
    for (const CaseSearch& search : searches) {
        Row row{search.name,
                {{Side::Run, search.upperCase},
                 {Side::FloorListingFolders, search.asOnDisk},
                 {Side::Run, search.asOnDisk, "own-case log"}},
                {{0, 1, search.atMost, {}, Figure::Time, std::nullopt, {2}}}};
        row.rounds = quickRowRounds;
        // What io_uring buys the run's watch of folder changes.
        if (search.crowded) {
            row.sides.push_back({Side::RunRefusingIoUring, search.upperCase});
            row.comparisons.push_back({0, 3, std::nullopt, search.name + ", against io_uring refused"});
        }
        rows.push_back(row);
    }
    for (const ListedFiles* missing : {&corpus.missingFolders, &corpus.missingFiles, &corpus.roundMisses}) {
        const char* what = missing == &corpus.missingFiles ? "%zu missing files in existing folders"
                           : missing == &corpus.roundMisses
                               ? "%zu entries going round 500 existing folders whose files are missing"
                               : "%zu entries whose folders are missing";
        rows.push_back({formatted(what, missing->entryCount),
                        {{Side::Run, *missing}, {Side::Openat2Floor, *missing}},
                        {{0, 1, 2.0}}});
    }
    // The read loop does only what the run's line reader must do: find the
    // line ends. The run also classifies every line.
    const ListedFiles& log = corpus.bigLog;
    rows.push_back({formatted("parse a %llu MiB log, %zu entries",
                              static_cast<unsigned long long>(log.logBytes / mebibyte), log.fileCount),
                    {{Side::Run, log}, {Side::ReadLoop, log}},
                    {{0, 1, 0.9, {}, Figure::ParseRate, 2.0}}});

    // Names written in a code page: a name not found as its bytes stand is
    // tried in every page Windows and DOS write names in.
    const CyrillicLogs& cyrillic = corpus.cyrillic;
    rows.push_back({formatted("%zu small files with Cyrillic names, log in Windows-1251", cyrillic.utf8.fileCount),
                    {{Side::RunInCLocale, cyrillic.windows1251}, {Side::RunInCLocale, cyrillic.utf8, "UTF-8 log"}},
                    {{0, 1, 1.10}}});
    rows.push_back({formatted("%zu non-ASCII entries that name nothing, in folders that exist",
                              corpus.namelessInFolders.entryCount),
                    {{Side::Run, corpus.namelessInFolders}, {Side::Run, corpus.namelessInFoldersAscii, "ASCII log"}},
                    {{0, 1, 3.0}}});
    rows.push_back({formatted("%zu non-ASCII entries that name nothing, in folders that do not exist",
                              corpus.namelessFolders.entryCount),
                    {{Side::Run, corpus.namelessFolders}, {Side::Run, corpus.namelessFoldersAscii, "ASCII log"}},
                    {{0, 1, 3.0}}});

    // What the run keeps of a drive's folders on a busy machine.
    const ListedFiles& overNames = corpus.longNames[1];
    rows.push_back({formatted("%zu upper-case entries over one folder of %zu names, under mount churn elsewhere",
                              overNames.fileCount, corpus.sizes.longNameFolderNames),
                    {{Side::RunUnderMountChurn, overNames}, {Side::Run, overNames, "run, quiet"}},
                    {{0, 1, 1.2}}});
    // A log typed with a drive letter has "/" for its drive, and so every mount
    // on the machine below it; the same from a terminal, typed as the host
    // writes it, has the stick's own mount for its drive, and the churn on
    // another.
    if (!corpus.longNamesOnAStick.empty()) {
        const ListedFiles& onAStick = corpus.longNamesOnAStick[1];
        rows.push_back({formatted("%zu upper-case entries over one folder of %zu names on a tmpfs stick, log typed "
                                  "as the host writes it, under mount churn elsewhere",
                                  onAStick.fileCount, corpus.sizes.longNameFolderNames),
                        {{Side::RunUnderMountChurn, onAStick}, {Side::Run, onAStick, "run, quiet"}},
                        {{0, 1, 1.2}}});
    }

    // The drives users plug in, through Debian's FUSE drivers.
    const auto& drives = corpus.driveFiles;
    const std::string ntfs = nameOf(DriveFormat::Ntfs);
    const std::string exfat = nameOf(DriveFormat::Exfat);
    if (drives.count(Drive::Ntfs)) {
        addDriveRows(rows, {Drive::Ntfs, Drive::Scratch, ntfs + " -> " + scratchName, drives.at(Drive::Ntfs),
                            std::nullopt, 1.0, 1.5});
        const DriveFiles& files = drives.at(Drive::Ntfs);
        Row upper{formatted("%s -> %s, %zu files, warm, upper-case log", ntfs.c_str(), scratchName.c_str(),
                            files.ownCase.fileCount),
                  {{Side::Run, files.upperCase}, {Side::Run, files.ownCase, "own-case log"}},
                  {{0, 1, 1.10}}};
        upper.rounds = driveRowRounds;
        upper.source = Drive::Ntfs;
        rows.push_back(upper);
    }
    if (drives.count(Drive::Exfat))
        addDriveRows(rows, {Drive::Exfat, Drive::Scratch, exfat + " -> " + scratchName, drives.at(Drive::Exfat),
                            std::nullopt, 1.0, 1.5});
    const DriveFiles& onScratch = drives.at(Drive::Scratch);
    addDriveRows(rows, {Drive::Scratch, Drive::Scratch, scratchName + " -> " + scratchName, onScratch, std::nullopt,
                        std::nullopt, std::nullopt, std::nullopt, false});
    addDriveRows(rows, {Drive::Scratch, Drive::Exfat, scratchName + " -> exFAT stick (exfat-fuse)", onScratch, 1.0});
    addDriveRows(rows, {Drive::Scratch, Drive::Fat32, scratchName + " -> FAT32 stick (fusefat)", corpus.fatFiles,
                        std::nullopt, std::nullopt, std::nullopt, 0.5, true, false});
    return rows;
}

// How much of the run its flush takes; it should make exactly one. Not a
// side against a side, so not a row of the table's kind.
ResultRow measureFlushShare(const Bench& bench, const ListedFiles& files)
{
    std::vector<FlushTally> tallies;
    const Output& output = bench.outputs.at(Drive::Scratch).front();
    Contender counted{
        "run",
        [&] {
            emptyDirectory(output.directory);
            bench.scratch.settle();
        },
        [&] {
            tallies.push_back(runCollectCountingFlushes(files, output, bench.scratch.path() / "syncfs.tally"));
            return tallies.back().runSeconds;
        },
        [&] { checkCopies(files, output.directory); }};
    const double fastest = fastestRuns({counted}, timedRounds)[0].seconds;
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

std::string mebibytesText(long kibibytes)
{
    return formatted("%.1f MiB", static_cast<double>(kibibytes) / 1024);
}

// wrenfold-collect's largest resident set over the log, its copies checked. It
// counts what the child inherits at the fork, so it is measured first,
// while this process is small.
long collectPeakKiB(const Bench& bench, const ListedFiles& log)
{
    const Output& output = bench.outputs.at(Drive::Scratch).front();
    emptyDirectory(output.directory);
    const long kibibytes = runCollect(log, output).peakResidentKiB;
    checkCopies(log, output.directory);
    return kibibytes;
}

bool withinMemoryLimit(long kibibytes)
{
    return static_cast<double>(kibibytes) / 1024 < memoryLimitMebibytes;
}

// The peaks are lines of their own, and each search's also follow its times.
std::vector<ResultRow> measurePeaks(Bench& bench, const Corpus& corpus, const std::vector<CaseSearch>& searches)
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
    for (const CaseSearch& search : searches) {
        bench.peakKiB[&search.asOnDisk] = collectPeakKiB(bench, search.asOnDisk);
        bench.peakKiB[&search.upperCase] = collectPeakKiB(bench, search.upperCase);
    }
    // What each name of the searched folder adds to the own-case log's peak.
    for (const auto& [search, names] : {std::pair{&searches[0], corpus.sizes.longNameFolderNames},
                                        std::pair{&searches[3], corpus.sizes.hugeFolderNames}}) {
        const long ownCaseKiB = bench.peakKiB.at(&search->asOnDisk);
        const long upperCaseKiB = bench.peakKiB.at(&search->upperCase);
        const double bytesPerName = static_cast<double>(upperCaseKiB - ownCaseKiB) * 1024 / static_cast<double>(names);
        rows.push_back({"peak memory, " + search->name, mebibytesText(upperCaseKiB),
                        "own-case log " + mebibytesText(ownCaseKiB), formatted("%.0f B/name", bytesPerName),
                        formatted("<= %.0f bytes a name", bytesPerNameLimit), bytesPerName <= bytesPerNameLimit});
    }
    return rows;
}

void printPreamble(const Corpus& corpus, long idleChildKiB)
{
    std::printf(
        "Warm cache unless a row says cold (every cache dropped before each run, and a FUSE drive of the row\n"
        "unmounted, its loop device's and image's pages dropped, and mounted again); one file system unless a\n"
        "row names two drives; the small files hold %.1f MiB. Every side runs as processes of its own, timed\n"
        "fork to reaping, several in a row together. Times: the fastest of %d rounds (%d for the rows over\n"
        "crowded or deep folders, %d for the drives' rows) after an untimed one, the sides of a row in turns,\n"
        "each into an output directory of its own, its copies checked after its first run (every listed file\n"
        "that exists, byte for byte, and nothing else). Ratios: ours / peer, in time or, for GB/s, in\n"
        "throughput. Every copier ends with its copies on the disk: the run by its own syncfs, the peer\n"
        "program's copiers by one syncfs, cp and rsync by sync -f. Peak memory: wrenfold-collect's largest resident "
        "set\n"
        "(a child doing nothing: %.1f MiB).\n\n"
        "What each side does:\n",
        static_cast<double>(corpus.small.fileBytes) / mebibyte, timedRounds, quickRowRounds, driveRowRounds,
        static_cast<double>(idleChildKiB) / 1024);
    printSides();
    std::printf("\n");
}

// Every output of a drive: on the scratch file system, or on a FUSE stick,
// which keeps no Unix permission bits.
std::vector<Output> outputsIn(const fs::path& folder, bool keepsPermissions, int count)
{
    std::vector<Output> outputs;
    for (int side = 0; side < count; ++side) {
        const fs::path directory = folder / formatted("out%d", side);
        fs::create_directories(directory);
        outputs.push_back({directory, driveStylePath(directory), keepsPermissions});
    }
    return outputs;
}

// Gives the benchmark and its children a mount namespace of their own, so
// that the drives it mounts are seen by no other process: one that made a
// namespace of its own meanwhile would keep a copy of such a mount, and with
// it its driver, after the benchmark unmounted it. Where it cannot (no
// root), its mounts are everyone's.
void mountInANamespaceOfOurOwn()
{
    if (::unshare(CLONE_NEWNS) == 0)
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr);
}

int runBenchmark(double scale)
{
    mountInANamespaceOfOurOwn();
    const ScratchDirectory scratch;
    const CorpusSizes sizes = scaledSizes(scale);
    // Made after the scratch directory they lie in, so taken down before it.
    const std::uint64_t driveMebibytes = driveCorpusBytes(sizes) / mebibyte;
    std::fprintf(stderr, "making the drives\n");
    fs::create_directories(scratch.path() / "drives");
    const auto driveIn = [&](const char* name, DriveFormat format, std::uint64_t mebibytes) {
        fs::create_directories(scratch.path() / "drives" / name);
        return std::make_unique<MountedDrive>(format, scratch.path() / "drives" / name, mebibytes);
    };
    const std::unique_ptr<MountedDrive> ntfs = driveIn("ntfs", DriveFormat::Ntfs, driveMebibytes * 3 / 2 + 256);
    const std::unique_ptr<MountedDrive> exfat =
        driveIn("exfat", DriveFormat::Exfat, driveMebibytes * (outputsPerDrive + 2) + 256);
    const std::unique_ptr<MountedDrive> fat = driveIn("fat32", DriveFormat::Fat32, 512);
    const TmpfsStick stick(scratch.path() / "drives" / "stick");
    if (!stick.isMounted())
        std::fprintf(stderr, "no tmpfs stick: %s\n", stick.skipReason().c_str());
    Bench bench{scratch,
                {},
                {{Drive::Ntfs, ntfs.get()}, {Drive::Exfat, exfat.get()}, {Drive::Fat32, fat.get()}},
                {},
                {}};
    stopIfInterrupted();

    std::fprintf(stderr, "writing the corpus\n");
    const Corpus corpus = writeCorpus(scratch.path(), sizes, bench.drives, stick);
    const std::string overNames = "%zu upper-case entries over one folder of %zu names of %zu bytes";
    // The deep row's floor opens its 2,000 folders once; the run walks them
    // with a bounded hold on folders.
    const std::vector<CaseSearch> searches = {
        {formatted(overNames.c_str(), corpus.longNames[1].fileCount, sizes.longNameFolderNames, longNameBytes),
         corpus.longNames[0], corpus.longNames[1], 1.5, true},
        {formatted("%zu upper-case entries alternating between two folders of %zu names of %zu bytes",
                   corpus.alternating[1].fileCount, sizes.alternateFolderNames, longNameBytes),
         corpus.alternating[0], corpus.alternating[1], 1.5, true},
        {formatted("%zu upper-case entries in a folder %zu deep", corpus.deepUpper.fileCount, deepFolderDepth),
         corpus.deep, corpus.deepUpper, 2.5, false},
        {formatted(overNames.c_str(), corpus.hugeFolder[1].fileCount, sizes.hugeFolderNames, longNameBytes),
         corpus.hugeFolder[0], corpus.hugeFolder[1], 1.5, true},
    };
    bench.outputs[Drive::Scratch] = outputsIn(scratch.path(), true, outputsOnScratch);
    for (const auto& [drive, mounted] : bench.drives) {
        if (mounted->isMounted())
            bench.outputs[drive] = outputsIn(mounted->mountPoint(), false, outputsPerDrive);
    }
    bench.churnFolder = scratch.path() / "churn";
    stopIfInterrupted();

    const std::vector<ResultRow> peakRows = measurePeaks(bench, corpus, searches);
    const long idleChildKiB = child::run({.arguments = {"true"}}).peakResidentKiB;
    // The fourth search is only for its peak.
    const std::vector<CaseSearch> timedSearches(searches.begin(), searches.end() - 1);
    std::vector<ResultRow> rows;
    for (const Row& row : timedRows(corpus, timedSearches, scratchFileSystemName(scratch.path()))) {
        std::fprintf(stderr, "measuring %s\n", row.measurement.c_str());
        const std::vector<ResultRow> lines = measureRow(bench, row);
        rows.insert(rows.end(), lines.begin(), lines.end());
    }
    std::fprintf(stderr, "measuring the flush's share\n");
    rows.push_back(measureFlushShare(bench, corpus.small));
    rows.insert(rows.end(), peakRows.begin(), peakRows.end());

    printPreamble(corpus, idleChildKiB);
    printResultTable(rows);
    std::fflush(stdout);
    const auto count = [&rows](auto predicate) {
        return static_cast<std::size_t>(std::count_if(rows.begin(), rows.end(), predicate));
    };
    const std::size_t failed = count([](const ResultRow& row) { return row.failed; });
    const std::size_t missed = count([](const ResultRow& row) { return row.met == false; });
    if (failed != 0) {
        std::fprintf(stderr, "run_bench: %zu rows could not be measured\n", failed);
        return cannotMeasure;
    }
    if (missed == 0)
        return 0;
    std::fprintf(stderr, "run_bench: %zu targets missed\n", missed);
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
