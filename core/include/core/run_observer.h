// What a program that calls a run may learn of it as it goes, beyond its
// totals: where the drive lies, each file entry that was not copied and why,
// and how far the run has come. The window asks for none of it.
#pragma once

#include <cstdint>
#include <string_view>

namespace wrenfold {

// Why a file entry was not copied, from a short fixed list.
enum class NotCopiedReason {
    NotFound,             // no file of that name, in any spelling or letter case
    LinkOutOfTheDrive,    // a link on its way leads out of the drive
    NotARegularFile,      // a folder, FIFO, socket or device
    OnPseudoFileSystem,   // a file of /proc, /sys and the like
    TemporaryName,        // named as the run's own temporary files are
    SameFileAsItsCopy,    // its copy would be the file itself
    NoPermission,         // to read it, or to write its copy
    NameRefused,          // the output drive refused its name
    NoSpace,              // none left on the output drive
    ReadOrWriteError,     // reading it or writing its copy failed
    OutputFolderMissing,  // the output folder is not there
};

// The reason in a few plain words, as a user reads them.
std::string_view wordsFor(NotCopiedReason reason);

struct RunStart {
    std::string_view driveRoot;  // where entries are looked for, below it; empty where unknown
    std::string_view logStart;   // the log's first bytes, up to 4 KiB
    bool outputFolderOpened = false;
};

struct NotCopiedEntry {
    std::uint64_t lineNumber = 0;  // from 1
    std::string_view entry;        // the line after its ".\", as the log writes it
    std::string_view lookedFor;    // the host path it was looked for at; empty for none
    NotCopiedReason reason = NotCopiedReason::NotFound;
    // For NotFound, the first folder on the way that is not there, as a
    // host path; empty where the folders are all there.
    std::string_view missingFolder;
};

struct RunProgress {
    std::int32_t linesParsed = 0;
    std::int32_t filesCopied = 0;
    std::uint64_t bytesCopied = 0;  // the sizes of the files copied or found copied already
};

// Told of a run as it goes, on the run's own thread; every view is valid
// only during the call.
class RunObserver {
public:
    virtual ~RunObserver() = default;
    // Once the log is open and the output folder looked at, before any line.
    virtual void started(const RunStart& /*start*/) {}
    // Each file entry that was not copied, in the log's order.
    virtual void notCopied(const NotCopiedEntry& /*entry*/) {}
    // Whether notCopied is to be told where each entry was looked for and
    // which folder was missing: it costs the run lookups on the drive for
    // each entry not found. Without, those are empty.
    virtual bool wantsWhereLookedFor() const { return true; }
    // After each file entry, and every few thousand lines between them.
    virtual void progressed(const RunProgress& /*progress*/) {}
};

}  // namespace wrenfold
