// The sides a row of the benchmark sets against each other, each run as
// processes of its own: the run through the command wrenfold-collect, the
// peers as ready-made programs or commands of the peer program. Every
// copier ends with its copies on the disk: wrenfold-collect flushes itself,
// the peer program ends with syncfs, cp and rsync are followed by sync -f.
#pragma once

#include "child_process/child_process.h"
#include "corpus.h"

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace wrenfold::bench {

enum class Side {
    Run,
    RunRefusingIoUring,
    RunInCLocale,
    RunUnderMountChurn,
    RunOnATerminal,
    RunAsTheWindowCallsIt,
    FloorInsideTheDrive,
    FloorByPath,
    FloorByTemporaryName,
    FloorComparingFirst,
    FloorListingFolders,
    Openat2Floor,
    XargsCp,
    XargsCpTimestamps,
    Rsync,
    RsyncChecksum,
    CopyFileRangeLoop,
    ReadLoop,
};

// Where a side copies to, as a host path and as typed into the window, and
// whether its file system keeps Unix permission bits (FAT and exFAT do not).
struct Output {
    std::filesystem::path directory;
    std::string typed;
    bool keepsPermissions = true;
};

// What the table calls the side.
std::string nameOf(Side side);

// Prints every side's name and what it does.
void printSides();

// Runs side over the log, or the files it lists, into output: the seconds
// its processes took, fork to reaping. A side under mount churn is only the
// run here: its churn is the caller's. Throws std::runtime_error when one
// fails or outlasts runTimeLimit, or when wrenfold-collect does not say "Done"
// having read every line and copied every file the log names.
double runSide(Side side, const ListedFiles& files, const Output& output);

// The longest any one process of a side may take before it counts as hung.
inline constexpr std::chrono::minutes runTimeLimit{3};

// Variables set over this process's environment, or removed (nullopt).
using Environment = std::map<std::string, std::optional<std::string>>;

// The run's process, checked as runSide checks it.
child::Outcome runCollect(const ListedFiles& log, const Output& output, const Environment& environment = {});

struct FlushTally {
    double runSeconds = 0;
    long calls = 0;
    double seconds = 0;  // inside the calls
};

// The run with its syncfs calls counted and timed by a preloaded library,
// which leaves its tally in tallyFile.
FlushTally runCollectCountingFlushes(const ListedFiles& log, const Output& output,
                                     const std::filesystem::path& tallyFile);

bool kernelOffersIoUring();

// Throws unless directory holds, under the name its entry gives, a copy of
// every listed file that exists, byte for byte, and nothing else.
void checkCopies(const ListedFiles& files, const std::filesystem::path& directory);

}  // namespace wrenfold::bench
