#include "core/run.h"

#include "ahead/read_ahead.h"
#include "copy/output_directory.h"
#include "core/file_descriptor.h"
#include "find/letter_case_matcher.h"
#include "find/source_finder.h"
#include "host/descriptor_folder.h"
#include "host/drive_root.h"
#include "host/host_path.h"
#include "host/read_file_closer.h"
#include "host/walk_stack.h"
#include "log/entry_rules.h"
#include "log/line_reader.h"
#include "log/saturating_count.h"
#include "not_copied.h"

#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

namespace wrenfold {

namespace {

// The words for a step, as a run's status gives its cause.
const char* describe(RunStep step)
{
    switch (step) {
    case RunStep::None:
        break;
    case RunStep::OpenLog:
        return "open the match log";
    case RunStep::ReadLog:
        return "read the match log";
    case RunStep::Flush:
        return "write the copies out to the disk";
    case RunStep::Memory:
        return "find memory for the run";
    }
    return "";
}

// A run's failure at step: its status, and the step it names.
struct RunFailure {
    RunStep step = RunStep::None;
    Status status;
};

RunFailure failedAt(RunStep step, int errorNumber, std::string_view pathAsTyped = {}, const char* detail = nullptr)
{
    return {step, Status::failed(describe(step), errorNumber, pathAsTyped, detail)};
}

RunFailure openFailure(std::string_view logPath, int errorNumber, const char* detail = nullptr)
{
    return failedAt(RunStep::OpenLog, errorNumber, logPath, detail);
}

// The log path the log's rules build entry paths from: the path as typed for
// a drive log; for a log given by a host path, "/", the root of its drive.
std::string rulesLogPath(std::string_view logPath)
{
    if (hasDrive(logPath))
        return std::string(logPath);
    return "/";
}

// The output directory as typed, where nothing on the log's drive can send it elsewhere.
OutputDirectory openOutput(const DriveRoot& drive, std::string_view outputDir)
{
    FileDescriptor folder;
    bool readable = false;
    Status opened = Status::failed("open the output directory", EINVAL);
    if (const auto host = hostPath(std::string(outputDir) + '\\'))
        opened = drive.openOutputFolder(*host, folder, readable);
    return OutputDirectory(drive, std::move(folder), readable, opened);
}

// The most descriptors the run holds at once beside the read-ahead's: the
// folders a finder holds and walks through, and those of one copy.
constexpr std::size_t descriptorsOfTheRun = LetterCaseMatcher::mostHeldFolders + 2 * WalkStack::heldFolders + 32;

// Tells the observer, where there is one, of a run as it goes.
class Observed {
public:
    Observed(RunObserver* observer, SourceFinder& finder) : observer_(observer), finder_(finder) {}

    void started(const DriveRoot& drive, int log, const OutputDirectory& output)
    {
        if (!observer_)
            return;
        const std::string driveRoot = DescriptorFolder::placeOf(drive.fd());
        char start[4096];
        const ssize_t got = ::pread(log, start, sizeof start, 0);
        observer_->started(
            {driveRoot, std::string_view(start, got > 0 ? static_cast<std::size_t>(got) : 0), output.isOpen()});
    }

    void notCopied(std::uint64_t lineNumber, std::string_view line, NotCopiedReason reason, bool found)
    {
        if (!observer_)
            return;
        if (reason == NotCopiedReason::NotFound && finder_.ledOutOfTheDrive())
            reason = NotCopiedReason::LinkOutOfTheDrive;
        const SourceFinder::LookedFor looked =
            observer_->wantsWhereLookedFor() ? finder_.lookedFor(found) : SourceFinder::LookedFor{};
        observer_->notCopied({lineNumber, entryPath(line), looked.path, reason,
                              reason == NotCopiedReason::NotFound ? looked.missingFolder : std::string_view()});
    }

    // An entry that was looked for nowhere.
    void notLookedFor(std::uint64_t lineNumber, std::string_view line)
    {
        if (observer_)
            observer_->notCopied({lineNumber, entryPath(line), {}, NotCopiedReason::NotFound, {}});
    }

    // After a file entry, or now and then between them.
    void progressed(const RunTotals& totals, std::uint64_t bytesCopied, bool afterAnEntry)
    {
        if (!observer_ || (!afterAnEntry && ++linesSince_ % linesBetweenProgress != 0))
            return;
        observer_->progressed({totals.linesParsed, totals.filesCopied, bytesCopied});
    }

private:
    static constexpr std::uint64_t linesBetweenProgress = 4096;

    RunObserver* observer_;
    SourceFinder& finder_;
    std::uint64_t linesSince_ = 0;
};

// Copies the entry's file into the output directory; the bytes copied, or
// why not.
Status copyEntry(SourceFinder& finder, std::string_view line, OutputDirectory& output, ReadFileCloser& closer,
                 std::uint64_t& bytesCopied, bool& found)
{
    Source source;
    const Status sought = finder.find(line, source);
    found = sought.ok();
    if (!found)
        return sought;
    const Status copied = output.copyInto(source);
    if (copied.ok())
        bytesCopied += static_cast<std::uint64_t>(source.status.st_size);
    closer.close(std::move(source.file));
    return copied;
}

// About what a run allocates at its start: its buffers and first paths.
constexpr std::size_t memoryARunNeeds = 1024 * 1024;

// Asked for without an exception: where the heap cannot give that much,
// throwing std::bad_alloc may itself fail and end the process, since the
// runtime's own reserve for exceptions may be missing too.
bool hasMemoryForARun()
{
    void* volatile probe = std::malloc(memoryARunNeeds);
    const bool had = probe != nullptr;
    std::free(probe);
    return had;
}

// The run once its inputs are checked; totals counts as it goes, so that
// what was done is known however the run ends.
RunFailure runOverLog(std::string_view logPath, std::string_view outputDir, RunObserver* observer, RunTotals& totals)
{
    if (logPath.empty())
        return openFailure(logPath, 0, "no path was given");
    const auto hostLogPath = hostPath(logPath);
    if (!hostLogPath)
        return openFailure(logPath, 0, "the path holds a NUL character");
    if (hostLogPath->empty())
        return openFailure(logPath, 0, "the path names no file");

    DriveRoot drive;
    FileDescriptor log;
    off_t logSize = 0;
    if (const Status opened = drive.openLog(hasDrive(logPath), *hostLogPath, log, logSize); !opened.ok())
        return openFailure(logPath, opened.errorNumber(), opened.detail());

    // Held from here to the end: every copy names its file relative to it.
    OutputDirectory output = openOutput(drive, outputDir);
    const std::string rulesPath = rulesLogPath(logPath);
    SourceFinder finder(drive, rulesPath, std::string(outputDir));
    // Read up to the size the log had when it was opened: one that keeps
    // growing cannot keep the run going.
    ReadFileCloser closer(drive.descriptors(), descriptorsOfTheRun);
    ReadAhead readAhead(drive, finder, output, log.get(), logSize, descriptorsOfTheRun + ReadFileCloser::mostHeld);
    LineReader reader(log.get(), LineReader::defaultChunkSize, logSize);
    Observed observed(observer, finder);
    observed.started(drive, log.get(), output);
    bool outOfMemory = false;
    std::uint64_t lineNumber = 0;
    std::uint64_t bytesCopied = 0;
    try {
        while (const auto line = reader.next()) {
            countOne(totals.linesParsed);
            ++lineNumber;
            if (classifyLine(line->text) != LineKind::FileEntry) {
                observed.progressed(totals, bytesCopied, false);
                continue;
            }
            // A cut-off entry names a path too long to open: its copy fails.
            if (line->truncated) {
                observed.notLookedFor(lineNumber, line->text);
                continue;
            }
            readAhead.entryReached(lineNumber, reader.position());
            bool found = false;
            if (const Status copied = copyEntry(finder, line->text, output, closer, bytesCopied, found); copied.ok())
                countOne(totals.filesCopied);
            else if (found)
                observed.notCopied(lineNumber, line->text, reasonNotCopied(copied, output.isOpen()), true);
            else
                observed.notCopied(lineNumber, line->text, reasonNotFound(copied), false);
            observed.progressed(totals, bytesCopied, true);
        }
    } catch (const std::bad_alloc&) {
        // The copies made so far still go out to the disk below.
        outOfMemory = true;
    }
    // A failed flush outranks the other failures: it puts the copies themselves in doubt.
    if (const Status flushed = output.flush(); !flushed.ok())
        return failedAt(RunStep::Flush, flushed.errorNumber());
    if (outOfMemory)
        return failedAt(RunStep::Memory, ENOMEM);
    if (const Status read = reader.readStatus(); !read.ok())
        return failedAt(RunStep::ReadLog, read.errorNumber());
    return {};
}

}  // namespace

RunResult parseAndCopy(std::string_view logPath, std::string_view outputDir, RunObserver* observer) noexcept
{
    RunResult result;
    RunFailure failure = failedAt(RunStep::Memory, ENOMEM);
    if (hasMemoryForARun()) {
        try {
            failure = runOverLog(logPath, outputDir, observer, result.totals);
        } catch (const std::bad_alloc&) {
            // Short of memory before the first line.
            failure = failedAt(RunStep::Memory, ENOMEM);
        }
    }
    result.failedStep = failure.step;
    result.status = failure.status;
    return result;
}

std::string figuresText(const RunTotals& totals, std::string_view outputDir)
{
    std::string text = "parsed " + std::to_string(totals.linesParsed) + " lines and copied " +
                       std::to_string(totals.filesCopied) + " files to ";
    text += outputDir;
    return text;
}

std::string summaryText(const RunTotals& totals, std::string_view outputDir)
{
    return "Done, " + figuresText(totals, outputDir) + " !";
}

}  // namespace wrenfold

namespace wrenfold {
namespace {

// The system's words for the cause, starting in lower case.
std::string lowerCaseWords(int errorNumber)
{
    if (errorNumber == ENOMEM)
        return "not enough memory";
    std::string words = std::strerror(errorNumber);
    if (!words.empty())
        words.front() = static_cast<char>(std::tolower(static_cast<unsigned char>(words.front())));
    return words;
}

// Why the log could not be opened, in words for its user.
std::string openCause(const Status& status)
{
    if (status.detail())
        return status.errorNumber() == 0 ? status.detail()
                                         : std::string(status.detail()) + ": " + std::strerror(status.errorNumber());
    switch (status.errorNumber()) {
    case ENOENT:
        return "the file was not found";
    case EACCES:
    case EPERM:
        return "there is no permission to read it";
    case ENOTDIR:
        return "a folder in the path is not a folder";
    case ENAMETOOLONG:
        return "the path is too long";
    case ELOOP:
        return "the path has too many symbolic links";
    default:
        return std::strerror(status.errorNumber());
    }
}

}  // namespace

std::string resultText(const RunResult& result, std::string_view logPath, std::string_view outputDir)
{
    const Status& status = result.status;
    if (status.ok())
        return summaryText(result.totals, outputDir);
    const std::string log(logPath);
    if (result.failedStep == RunStep::OpenLog)
        return "Could not open the match log \"" + log + "\": " + openCause(status) + ".";
    const std::string done = figuresText(result.totals, outputDir);
    const std::string cause = lowerCaseWords(status.errorNumber());
    if (result.failedStep == RunStep::ReadLog)
        return "Could not read the match log \"" + log + "\" to its end: " + cause + ". Until then, " + done + ".";
    if (result.failedStep == RunStep::Flush)
        return "The copies may not all be on the disk: writing them out failed: " + cause + ". The run " + done + ".";
    return "The run over the match log \"" + log + "\" stopped: " + cause + ". Until then, " + done + ".";
}

}  // namespace wrenfold
