// A row of the benchmark's table as plain data: which sides run over which
// files, from which start, how often, and what is set against what; and its
// measurement into lines of the printed table.
#pragma once

#include "contenders.h"
#include "corpus.h"
#include "mounted_drive.h"
#include "scratch_directory.h"
#include "timed_rows.h"

#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace wrenfold::bench {

inline constexpr int timedRounds = 5;

// Where a row's files lie or its copies go: the scratch directory's own
// file system, or a drive mounted through FUSE.
enum class Drive { Scratch, Ntfs, Exfat, Fat32 };

// What a side's output directory holds before each run.
enum class Start {
    EmptyOutput,
    EarlierCopies,  // what its own previous run left
    OtherBytes,     // files of the copies' names and sizes holding other bytes
};

// Cold: every cache dropped before each run, the FUSE drives of the row
// mounted again, as plugged in anew.
enum class Cache { Warm, Cold };

// One side of a row: side over files, named as it is unless said, from the
// row's start unless said.
struct Entrant {
    Side side;
    const ListedFiles& files;
    std::string name = {};
    std::optional<Start> start = {};
};

enum class Figure {
    Time,
    CopyRate,   // the listed files' bytes a second
    ParseRate,  // the log's bytes a second
};

// One line of the table: side ours against side peer (indexes of the row's
// sides).
struct Comparison {
    std::size_t ours = 0;
    std::size_t peer = 1;
    // The ratio ours must keep: at most in time, at least in a rate; none
    // for a line shown for comparison only.
    std::optional<double> target = {};
    std::string measurement = {};  // the row's unless given
    Figure figure = Figure::Time;
    std::optional<double> leastGigabytesPerSecond = {};  // what ours must also reach
    std::vector<std::size_t> shownBeside = {};           // sides whose times follow the peer's
};

struct Row {
    std::string measurement;
    std::vector<Entrant> sides;
    std::vector<Comparison> comparisons;
    Start start = Start::EmptyOutput;
    Cache cache = Cache::Warm;
    int rounds = timedRounds;
    Drive source = Drive::Scratch;
    Drive output = Drive::Scratch;
};

// What the rows share: where they write, the drives mounted for them, and
// wrenfold-collect's peaks measured before them, to show beside its times.
struct Bench {
    const ScratchDirectory& scratch;
    std::map<Drive, std::vector<Output>> outputs;  // one for each side of a row
    std::map<Drive, MountedDrive*> drives;         // the FUSE ones
    std::map<const ListedFiles*, long> peakKiB;
    std::filesystem::path churnFolder;  // on no entry's way
};

// The row's lines: its sides timed in turns (fastestRuns), each into an
// output of its own emptied afterwards, and its comparisons. A line says
// why it is skipped where this machine cannot measure it, and that it
// failed where a side failed, saying how. Throws Interrupted on Ctrl-C.
std::vector<ResultRow> measureRow(const Bench& bench, const Row& row);

}  // namespace wrenfold::bench
