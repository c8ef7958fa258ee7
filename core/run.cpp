#include "core/run.h"

#include "copy/output_directory.h"
#include "core/file_descriptor.h"
#include "find/read_ahead.h"
#include "find/source_finder.h"
#include "host/drive_root.h"
#include "host/host_path.h"
#include "host/scoped_signal_ignore.h"
#include "log/entry_rules.h"
#include "log/line_reader.h"
#include "log/saturating_count.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

namespace wrenfold {

namespace {

OpenFailure openFailure(OpenFailureKind kind, std::string cause, std::string_view logPath)
{
    return {kind, std::move(cause), std::string(logPath)};
}

OpenFailure notARegularFile(std::string_view logPath)
{
    return openFailure(OpenFailureKind::NotARegularFile, "it is not a regular file", logPath);
}

OpenFailure openFailureFromErrno(int errorNumber, std::string_view logPath)
{
    switch (errorNumber) {
    case ENOENT:
        return openFailure(OpenFailureKind::NotFound, "the file was not found", logPath);
    case EACCES:
    case EPERM:
        return openFailure(OpenFailureKind::NoPermission, "there is no permission to read it", logPath);
    case ENOTDIR:
        return openFailure(OpenFailureKind::MalformedPath, "a folder in the path is not a folder", logPath);
    case ENAMETOOLONG:
        return openFailure(OpenFailureKind::MalformedPath, "the path is too long", logPath);
    case ELOOP:
        return openFailure(OpenFailureKind::MalformedPath, "the path has too many symbolic links", logPath);
    case ENXIO:  // a socket
        return notARegularFile(logPath);
    default:
        return openFailure(OpenFailureKind::Other, std::strerror(errorNumber), logPath);
    }
}

// What the log's rules put before every entry path: the drive root text of
// a drive log; the root of the log's file system, where entries of a log
// given by a host path lie, is "/" below it.
std::string entryRootText(std::string_view logPath)
{
    if (hasDrive(logPath))
        return std::string(logDriveRoot(logPath));
    return "/";
}

// The output directory as typed, opened inside the log's drive where it lies on it.
OutputDirectory openOutput(int driveRoot, std::string_view outputDir)
{
    FileDescriptor folder;
    bool readable = false;
    int error = EINVAL;
    if (const auto host = hostPath(std::string(outputDir) + '\\'))
        error = openOutputFolder(driveRoot, *host, folder, readable);
    return OutputDirectory(std::move(folder), readable, error);
}

// True when the entry's file was found and copied into the output directory.
bool copyEntry(SourceFinder& finder, std::string_view line, OutputDirectory& output)
{
    Source source;
    if (finder.find(line, source).status != CopyStatus::Copied)
        return false;
    return output.copyInto(source).status == CopyStatus::Copied;
}

}  // namespace

std::string describe(const OpenFailure& failure)
{
    return "Could not open the match log \"" + failure.logPath + "\": " + failure.cause + ".";
}

std::string RunFailure::cause() const
{
    if (errorNumber == ENOMEM)
        return "not enough memory";
    std::string words = std::strerror(errorNumber);
    if (!words.empty())
        words.front() = static_cast<char>(std::tolower(static_cast<unsigned char>(words.front())));
    return words;
}

std::string describe(const RunFailure& failure, std::string_view logPath, std::string_view outputDir)
{
    const std::string done = "parsed " + std::to_string(failure.totals.linesParsed) + " lines and copied " +
                             std::to_string(failure.totals.filesCopied) + " files to " + std::string(outputDir);
    switch (failure.kind) {
    case RunFailureKind::ReadFailed:
        return "Could not read the match log \"" + std::string(logPath) + "\" to its end: " + failure.cause() +
               ". Until then, " + done + ".";
    case RunFailureKind::FlushFailed:
        return "The copies may not all be on the disk: writing them out failed: " + failure.cause() + ". The run " +
               done + ".";
    case RunFailureKind::OutOfMemory:
        return "The run over the match log \"" + std::string(logPath) + "\" stopped: " + failure.cause() +
               ". Until then, " + done + ".";
    }
    return done;
}

namespace {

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
RunResult runOverLog(std::string_view logPath, std::string_view outputDir, RunTotals& totals)
{
    if (logPath.empty())
        return openFailure(OpenFailureKind::EmptyPath, "no path was given", logPath);
    const auto hostLogPath = hostPath(logPath);
    if (!hostLogPath)
        return openFailure(OpenFailureKind::MalformedPath, "the path holds a NUL character", logPath);
    if (hostLogPath->empty())
        return openFailure(OpenFailureKind::MalformedPath, "the path names no file", logPath);

    // O_NONBLOCK: a FIFO would otherwise hold the window until some writer came.
    const FileDescriptor log(::open(hostLogPath->c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!log.isOpen())
        return openFailureFromErrno(errno, logPath);
    struct stat logStat {};
    if (::fstat(log.get(), &logStat) != 0)
        return openFailureFromErrno(errno, logPath);
    if (S_ISDIR(logStat.st_mode))
        return openFailure(OpenFailureKind::IsDirectory, "it is a directory, not a file", logPath);
    if (!S_ISREG(logStat.st_mode))
        return notARegularFile(logPath);

    const DriveRoot drive = findDriveRoot(hasDrive(logPath), *hostLogPath);
    if (!drive.folder.isOpen())
        return openFailure(
            OpenFailureKind::Other,
            std::string("the root of the drive it lies on could not be found: ") + std::strerror(drive.error), logPath);

    // Past a file size limit a write must fail like any other, not end the process.
    const ScopedSignalIgnore fileSizeLimit(SIGXFSZ);
    // Held from here to the end: every copy names its file relative to it.
    OutputDirectory output = openOutput(drive.folder.get(), outputDir);
    const std::string rootText = entryRootText(logPath);
    SourceFinder finder(drive.folder.get(), rootText);
    ReadAhead readAhead(drive.folder.get(), rootText, log.get());
    LineReader reader(log.get());
    bool outOfMemory = false;
    std::uint64_t lineNumber = 0;
    try {
        while (const auto line = reader.next()) {
            countOne(totals.linesParsed);
            ++lineNumber;
            // A cut-off entry names a path too long to open: its copy fails.
            if (classifyLine(line->text) != LineKind::FileEntry || line->truncated)
                continue;
            readAhead.entryReached(lineNumber, reader.position());
            if (copyEntry(finder, line->text, output))
                countOne(totals.filesCopied);
        }
    } catch (const std::bad_alloc&) {
        // The copies made so far still go out to the disk below.
        outOfMemory = true;
    }
    // A failed flush outranks the other failures: it puts the copies themselves in doubt.
    if (const int error = output.flush())
        return RunFailure{RunFailureKind::FlushFailed, error, totals};
    if (outOfMemory)
        return RunFailure{RunFailureKind::OutOfMemory, ENOMEM, totals};
    if (reader.failed())
        return RunFailure{RunFailureKind::ReadFailed, reader.readError(), totals};
    return totals;
}

}  // namespace

RunResult parseAndCopy(std::string_view logPath, std::string_view outputDir) noexcept
{
    RunTotals totals;
    if (!hasMemoryForARun())
        return RunFailure{RunFailureKind::OutOfMemory, ENOMEM, totals};
    try {
        return runOverLog(logPath, outputDir, totals);
    } catch (const std::bad_alloc&) {
        // Short of memory before the first line, or for the failure's own texts.
        return RunFailure{RunFailureKind::OutOfMemory, ENOMEM, totals};
    }
}

std::string summaryText(const RunTotals& totals, std::string_view outputDir)
{
    std::string text = "Done, parsed " + std::to_string(totals.linesParsed) + " lines and copied " +
                       std::to_string(totals.filesCopied) + " files to ";
    text += outputDir;
    text += " !";
    return text;
}

}  // namespace wrenfold
