/*
 * Starts the sides of the benchmark as child processes and hands back the seconds they took, after
 * checking that they did their work. runSide picks the helper for a side: peers and ready-made
 * tools go through runToSuccess, which judges them by exit status, while the product's own runs go
 * through requireDone, which also compares the figures in the message with those the corpus
 * recorded. A failed check travels up as an exception, so a time that comes back belongs to a side
 * that passed. checkCopies stands apart from the timing and reads the output folder itself, since
 * neither a status nor a message proves the bytes.
 */
#include "contenders.h"

#include "child_process/refused_system_call.h"
#include "formatted.h"

#include <fcntl.h>
#include <linux/io_uring.h>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <vector>

namespace wrenfold::bench {

namespace fs = std::filesystem;

namespace {

// In the order of Side. LIST: the host paths the log names; OUTPUT: the
// output directory.
constexpr const char* sides[][2] = {
    {"run",
     "wrenfold-collect LOG OUTPUT: each copy an unnamed file with the source's mode and times, named once whole; "
     "one syncfs before \"Done\"; read-ahead through io_uring where the kernel offers it"},
    {"run, io_uring refused",
     "the same, wrenfold-collect exec'd in a child whose seccomp filter refuses io_uring_setup"},
    {"run, LANG=C",
     "the same, its environment set to LANG=C with LC_ALL and LC_CTYPE removed, so that the locale names "
     "no code page of its own"},
    {"run under mount churn",
     "the same, while a process of the benchmark's own mounts a tmpfs on a folder of the scratch "
     "directory that no entry passes through and unmounts it, again and again, from before wrenfold-collect's fork "
     "to after its reaping"},
    {"run on a terminal",
     "the same, its standard error a pseudo-terminal, on which it draws its progress line; read meanwhile by the "
     "benchmark"},
    {"run without an observer",
     "window-run LOG OUTPUT: parseAndCopy as the window calls it, with no observer of the run, then its message"},
    {"floor inside the drive",
     "peer copy-inside-drive LIST OUTPUT: a file at a time openat2 O_PATH inside \"/\", "
     "fstat, reopen through /proc/self/fd, O_TMPFILE, copy_file_range (sendfile between file systems), "
     "futimens, linkat"},
    {"floor by path", "peer copy-by-path LIST OUTPUT: the same with the source opened by its path (open, fstat)"},
    {"floor by temporary name",
     "peer copy-by-temporary-name LIST OUTPUT: the source as inside the drive, the copy created "
     "O_EXCL under a temporary name, written as above, futimens, close, renameat to its name: for outputs "
     "without O_TMPFILE (FAT, exFAT, FUSE)"},
    {"floor comparing first",
     "peer replace-comparing LIST OUTPUT: the source as inside the drive, the earlier copy "
     "opened O_PATH|O_NOFOLLOW, fstat, reopened, compared; where it differs, the new copy written as above "
     "to a temporary name, swapped in with renameat2 RENAME_EXCHANGE and the old one unlinked (renameat over "
     "it where the file system exchanges no names)"},
    {"floor listing folders",
     "peer list-folders-then-copy LIST OUTPUT: each folder on the way from \"/\" opened from its "
     "parent's descriptor and listed once (getdents64), then copies as inside the drive"},
    {"openat2 floor", "peer open-inside-drive LIST: one openat2 O_PATH inside \"/\" an entry, each failing"},
    {"xargs cp -p", "xargs -d '\\n' cp -p -t OUTPUT < LIST (keeps mode and times), then sync -f OUTPUT"},
    {"xargs cp --preserve=timestamps",
     "xargs -d '\\n' cp --preserve=timestamps -t OUTPUT < LIST (for outputs that keep no mode), "
     "then sync -f OUTPUT"},
    {"rsync",
     "rsync --files-from=LIST --no-relative --times [--perms where OUTPUT keeps them] / OUTPUT/ "
     "(its quick check: size and time), then sync -f OUTPUT"},
    {"rsync --checksum", "the same with --checksum, which reads the bytes of both as the run does"},
    {"copy_file_range loop",
     "peer copy-file-range LIST OUTPUT: a file at a time open, creat, copy_file_range to "
     "the end; keeps neither mode nor times"},
    {"read loop", "peer count-line-ends LOG: reads it in the run's 256 KiB chunks, counts CRs with memchr"},
};

// exitStatus is empty when a signal ended the child, and signal is read in that case alone.
std::string howItEnded(const child::Outcome& outcome)
{
    return outcome.exitStatus ? formatted("exited with status %d", *outcome.exitStatus)
                              : formatted("was ended by signal %d", outcome.signal);
}

// Runs program with its errors shown; throws unless it exits with 0 within
// the time limit.
child::Outcome runToSuccess(child::Program program)
{
    // program is taken by value, so these two settings override whatever the caller chose without
    // touching the caller's own object.
    program.standardError = child::Stream::Inherit;
    program.timeLimit = runTimeLimit;
    const child::Outcome outcome = child::run(program);
    // Asked before the exit status, so that a child stopped for taking too long is reported as
    // such and not by the way it ended.
    if (outcome.timedOut)
        throw std::runtime_error(program.arguments.front() + " was still running after its time limit");
    // An empty optional also compares unequal to 0, so a child ended by a signal throws here just
    // as one with a nonzero status does.
    if (outcome.exitStatus != 0)
        throw std::runtime_error(program.arguments.front() + " " + howItEnded(outcome));
    return outcome;
}

// sync -f flushes the file system that holds the directory, not every mounted one. The callers add
// its seconds to the copier's, because cp and rsync leave their data in the page cache.
double syncOutput(const Output& output)
{
    return runToSuccess({.arguments = {"sync", "-f", output.directory}}).seconds;
}

// The newline delimiter keeps a path with spaces or quotes in one piece. -t names the target ahead
// of the sources, as xargs appends the names at the end of the command line and may split them
// over several cp processes. xargs exits nonzero when one of those fails, so a listed file that is
// missing makes this throw.
double runXargsCp(const std::string& preserve, const ListedFiles& files, const Output& output)
{
    return runToSuccess({.arguments = {"xargs", "-d", "\n", "cp", preserve, "-t", output.directory},
                         .standardInput = files.hostList,
                         .standardOutput = child::Stream::Discard})
               .seconds +
           syncOutput(output);
}

// The names in the list are absolute and are taken relative to the source argument "/".
// --files-from would by itself recreate their folders below the output; --no-relative puts the
// files straight into it, as the other copiers do.
double runRsync(bool checksum, const ListedFiles& files, const Output& output)
{
    std::vector<std::string> arguments = {"rsync", "--files-from=" + files.hostList.string(), "--no-relative",
                                          "--times"};
    if (output.keepsPermissions)
        arguments.push_back("--perms");
    if (checksum)
        arguments.push_back("--checksum");
    arguments.push_back("/");
    // Joining an empty name adds the closing slash: /mnt/out becomes /mnt/out/.
    arguments.push_back(output.directory / "");
    return runToSuccess({.arguments = arguments, .standardOutput = child::Stream::Discard}).seconds +
           syncOutput(output);
}

// arguments holds the peer's command and its operands; the program's path is put in front here. No
// syncOutput is added, since the peer flushes its copies within its own time.
double runPeer(std::vector<std::string> arguments)
{
    arguments.insert(arguments.begin(), WRENFOLD_PEER_PATH);
    return runToSuccess({.arguments = arguments, .standardOutput = child::Stream::Discard}).seconds;
}

// The start of what a child wrote into file.
std::string textOf(std::FILE* file)
{
    // The child wrote through a descriptor that shares this file's offset, which therefore stands
    // at the end of its text. Without the rewind the read would find nothing.
    std::rewind(file);
    std::string text(4096, '\0');
    // Cuts the buffer to what was read: 70 bytes written give a string of 70, an empty file an
    // empty string, and a longer text its first 4096 bytes.
    text.resize(std::fread(text.data(), 1, text.size(), file));
    return text;
}

// Throws unless wrenfold-collect ended well, saying "Done" with the log's
// figures; what it wrote on standard error goes with the reason.
void requireDone(const child::Outcome& outcome, const std::string& message, const std::string& errors,
                 const ListedFiles& log)
{
    // Built before the checks because two of the three reasons carry it; it stays empty when the
    // child wrote nothing there.
    const std::string said = errors.empty() ? "" : "; on standard error: " + errors;
    std::size_t lines = 0;
    std::size_t copied = 0;
    if (outcome.timedOut)
        throw std::runtime_error("wrenfold-collect over " + log.logPath + " was still running after its time limit");
    if (outcome.exitStatus != 0)
        throw std::runtime_error("wrenfold-collect over " + log.logPath + " " + howItEnded(outcome) + said);
    // Both numbers have to be read and both have to match. For a log of 120 lines naming 40
    // existing files, "Done, parsed 120 lines and copied 40 files" passes, and 39 copies throw
    // with the due figures beside the message. fileCount leaves out entries written as missing, so
    // those are not expected as copies.
    if (std::sscanf(message.c_str(), "Done, parsed %zu lines and copied %zu files", &lines, &copied) != 2 ||
        lines != log.logLines || copied != log.fileCount)
        throw std::runtime_error("wrenfold-collect over " + log.logPath + " said: " + message +
                                 formatted("; due were %zu lines and %zu copies", log.logLines, log.fileCount) + said);
}

// Goes through runBody instead of child::run because the filter has to be installed in the child
// itself, between the fork and the exec. A seccomp filter survives execv, so the program that
// replaces the child starts with the call already refused, while this process stays unfiltered.
double runCollectRefusingIoUring(const ListedFiles& log, const Output& output)
{
    constexpr int cannotRefuse = 126;
    std::vector<std::string> arguments = {WRENFOLD_COLLECT_PATH, log.logPath, output.typed};
    // These pointers lead into the strings of arguments, which must stay unchanged until the exec.
    // They are gathered before the fork, leaving the child little to do besides system calls.
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    // The child shares this process's streams; its message and what it
    // says on standard error go to files, so that it draws no progress line.
    using File = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;
    // A tmpfile has no name left to clean up and vanishes when fclose, the deleter, closes it.
    const File message(std::tmpfile(), std::fclose);
    const File errors(std::tmpfile(), std::fclose);
    if (!message || !errors)
        throw std::runtime_error("cannot make files for wrenfold-collect's message");
    const child::Outcome outcome = child::runBody([&] {
        // The streams are redirected first and the filter comes last, right before execv. A
        // failure of either returns the status that the parent turns into a reason of its own.
        if (::dup2(::fileno(message.get()), STDOUT_FILENO) < 0 || ::dup2(::fileno(errors.get()), STDERR_FILENO) < 0 ||
            !child::refuseSystemCall(SYS_io_uring_setup))
            return cannotRefuse;
        ::execv(argv[0], argv.data());
        // Reached only when execv fails, as a successful one does not return. requireDone then
        // reports the status 127.
        return 127;
    });
    // Tested ahead of requireDone, so that a machine which cannot set up the filter is not
    // reported as a failed run.
    if (outcome.exitStatus == cannotRefuse)
        throw std::runtime_error("cannot refuse io_uring_setup to a child here");
    requireDone(outcome, textOf(message.get()), textOf(errors.get()), log);
    return outcome.seconds;
}

// wrenfold-collect with its standard error on a pseudo-terminal, which is
// read here meanwhile so that its progress line never waits for room.
double runCollectOnATerminal(const ListedFiles& log, const Output& output)
{
    // O_NOCTTY keeps the terminal from becoming this process's controlling one. O_CLOEXEC closes
    // this end at the child's exec, so the program holds the follower end alone.
    const int terminal = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (terminal < 0 || ::grantpt(terminal) != 0 || ::unlockpt(terminal) != 0)
        throw std::runtime_error("cannot make a pseudo-terminal here");
    // ptsname returns a static buffer that a later call may overwrite, so the name is copied here,
    // before the fork, and the child opens it from the copy.
    const std::string follower = ::ptsname(terminal);
    using File = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;
    const File message(std::tmpfile(), std::fclose);
    if (!message)
        throw std::runtime_error("cannot make a file for wrenfold-collect's message");
    // ended is atomic because both threads use it while the reader runs. drawn needs no such care:
    // the reader alone writes it, and it is read here after the join.
    std::atomic<bool> ended = false;
    std::size_t drawn = 0;
    std::thread reader([&] {
        char bytes[4096];
        for (;;) {
            // The wait is limited to 20 ms so that the reader notices ended even when nothing more
            // arrives. ended is looked at only after a round that brought no bytes, so output
            // still waiting when the child ends is drained and counted before the thread returns.
            pollfd waiting = {terminal, POLLIN, 0};
            const bool readable = ::poll(&waiting, 1, 20) > 0 && (waiting.revents & POLLIN);
            const ssize_t got = readable ? ::read(terminal, bytes, sizeof bytes) : 0;
            if (got > 0)
                drawn += static_cast<std::size_t>(got);
            else if (ended)
                return;
        }
    });
    std::vector<std::string> arguments = {WRENFOLD_COLLECT_PATH, log.logPath, output.typed};
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    const child::Outcome outcome = child::runBody([&] {
        // The child opens the follower end itself and places it on standard error, which makes
        // that stream a terminal for the program. Standard output goes to the file, so the message
        // stays apart from the progress line.
        const int standardError = ::open(follower.c_str(), O_RDWR | O_NOCTTY);
        if (standardError < 0 || ::dup2(standardError, STDERR_FILENO) < 0 ||
            ::dup2(::fileno(message.get()), STDOUT_FILENO) < 0)
            return 126;
        ::execv(argv[0], argv.data());
        return 127;
    });
    // Set only once the child has been reaped, when no more output can come from it.
    ended = true;
    reader.join();
    ::close(terminal);
    // No error text is passed: what the child wrote on standard error went through the terminal
    // and was counted, not kept.
    requireDone(outcome, textOf(message.get()), "", log);
    // A run that drew nothing would be timed as an ordinary run under this side's name, so it
    // counts as a failure.
    if (drawn == 0)
        throw std::runtime_error("wrenfold-collect drew no progress line on a terminal over " + log.logPath);
    return outcome.seconds;
}

// The peer prints the number of CRs it met. The corpus ends its lines with CR LF and puts no other
// CR into them, so 1200 lines have to give exactly "1200\n". It opens the log by its host path,
// not by the drive-style one.
double runReadLoop(const ListedFiles& log)
{
    const child::Outcome outcome =
        runToSuccess({.arguments = {WRENFOLD_PEER_PATH, "count-line-ends", log.hostLogPath}});
    if (outcome.standardOutput != formatted("%zu\n", log.logLines))
        throw std::runtime_error("the read loop counted " + outcome.standardOutput + " CRs in " + log.logPath);
    return outcome.seconds;
}

// Gives std::equal both ends of both files, so a copy that is cut short or runs on compares
// unequal. An empty iterator stands for the end of a stream.
bool sameBytes(const fs::path& one, const fs::path& other)
{
    std::ifstream first(one, std::ios::binary);
    std::ifstream second(other, std::ios::binary);
    return std::equal(std::istreambuf_iterator<char>(first), {}, std::istreambuf_iterator<char>(second), {});
}

}  // namespace

// The enumerator is the row number, so a side inserted into the enumeration needs its row at the
// same place in the table.
std::string nameOf(Side side)
{
    return sides[static_cast<std::size_t>(side)][0];
}

void printSides()
{
    // Names are padded to 24 columns, which lines up the descriptions behind them: "run" is
    // followed by 21 spaces.
    for (const auto& [name, what] : sides)
        std::printf("  %-24s%s\n", name, what);
}

// The switch has no default, so a compiler can warn about an enumerator without a case. Sides that
// write no copies, the openat2 floor and the read loop, leave output unused.
double runSide(Side side, const ListedFiles& files, const Output& output)
{
    const std::string list = files.hostList;
    switch (side) {
    case Side::Run:
    case Side::RunUnderMountChurn:
        return runCollect(files, output).seconds;
    // LC_ALL outranks LC_CTYPE, which outranks LANG, so either of them left in the environment
    // would hide the LANG=C set here.
    case Side::RunInCLocale:
        return runCollect(files, output, {{"LANG", "C"}, {"LC_ALL", std::nullopt}, {"LC_CTYPE", std::nullopt}}).seconds;
    case Side::RunRefusingIoUring:
        return runCollectRefusingIoUring(files, output);
    case Side::RunOnATerminal:
        return runCollectOnATerminal(files, output);
    // Calls child::run directly, because runToSuccess would pass standard error through to the
    // benchmark's own, while requireDone wants its text for the reason.
    case Side::RunAsTheWindowCallsIt: {
        const child::Outcome outcome = child::run(
            {.arguments = {WRENFOLD_WINDOW_RUN_PATH, files.logPath, output.typed}, .timeLimit = runTimeLimit});
        requireDone(outcome, outcome.standardOutput, outcome.standardError, files);
        return outcome.seconds;
    }
    case Side::FloorInsideTheDrive:
        return runPeer({"copy-inside-drive", list, output.directory});
    case Side::FloorByPath:
        return runPeer({"copy-by-path", list, output.directory});
    case Side::FloorByTemporaryName:
        return runPeer({"copy-by-temporary-name", list, output.directory});
    case Side::FloorComparingFirst:
        return runPeer({"replace-comparing", list, output.directory});
    case Side::FloorListingFolders:
        return runPeer({"list-folders-then-copy", list, output.directory});
    case Side::Openat2Floor:
        return runPeer({"open-inside-drive", list});
    case Side::XargsCp:
        return runXargsCp("-p", files, output);
    case Side::XargsCpTimestamps:
        return runXargsCp("--preserve=timestamps", files, output);
    case Side::Rsync:
        return runRsync(false, files, output);
    case Side::RsyncChecksum:
        return runRsync(true, files, output);
    case Side::CopyFileRangeLoop:
        return runPeer({"copy-file-range", list, output.directory});
    case Side::ReadLoop:
        return runReadLoop(files);
    }
    // Reached only by a value cast into Side from outside its enumerators.
    throw std::logic_error("no such side");
}

// Returns the whole outcome, for callers that need more than the seconds. An empty environment
// leaves the inherited variables as they are.
child::Outcome runCollect(const ListedFiles& log, const Output& output, const Environment& environment)
{
    const child::Outcome outcome = child::run({.arguments = {WRENFOLD_COLLECT_PATH, log.logPath, output.typed},
                                               .environment = environment,
                                               .timeLimit = runTimeLimit});
    requireDone(outcome, outcome.standardOutput, outcome.standardError, log);
    return outcome;
}

FlushTally runCollectCountingFlushes(const ListedFiles& log, const Output& output, const fs::path& tallyFile)
{
    // Clears the tally of an earlier run, which would otherwise be read as this one's if the
    // library wrote nothing. Removing a file that is not there is no error.
    fs::remove(tallyFile);
    const child::Outcome outcome = child::run(
        {.arguments = {WRENFOLD_COLLECT_PATH, log.logPath, output.typed},
         .environment = {{"LD_PRELOAD", WRENFOLD_SYNCFS_TALLY_PATH}, {"WRENFOLD_SYNCFS_TALLY", tallyFile.string()}},
         .timeLimit = runTimeLimit});
    requireDone(outcome, outcome.standardOutput, outcome.standardError, log);
    FlushTally tally{.runSeconds = outcome.seconds};
    // The file holds the number of calls, then the seconds spent in them, parted by white space.
    // If either cannot be read the tally is refused. Those seconds are a part of runSeconds, not
    // an addition to it.
    if (!(std::ifstream(tallyFile) >> tally.calls >> tally.seconds))
        throw std::runtime_error("the preloaded syncfs tally left nothing in " + tallyFile.string());
    return tally;
}

// Asks by setting up a ring of one entry and closing it at once. A kernel without the call and one
// that denies it to this process give the same answer, false.
bool kernelOffersIoUring()
{
    io_uring_params params{};
    const long ring = ::syscall(SYS_io_uring_setup, 1, &params);
    if (ring >= 0)
        ::close(static_cast<int>(ring));
    return ring >= 0;
}

void checkCopies(const ListedFiles& files, const fs::path& directory)
{
    std::ifstream list(files.hostList);
    std::size_t copies = 0;
    for (std::string line; std::getline(list, line);) {
        // The error code keeps exists from throwing. Entries whose file is missing are in the list
        // too, and are passed over because no copy is due for them.
        std::error_code missing;
        if (!fs::exists(line, missing))
            continue;
        const fs::path copy = directory / copyName(files, line);
        // symlink_status does not follow links, so a symbolic link to the source is not taken for
        // a copy although its bytes would match.
        if (!fs::is_regular_file(fs::symlink_status(copy)) || !sameBytes(line, copy))
            throw std::runtime_error("no faithful copy of " + line + " at " + copy.string());
        ++copies;
    }
    // Counts every kind of entry directly in the folder. With 38 copies due, a leftover temporary
    // file makes 39 entries and throws; two listed files sharing one copy name make fewer entries
    // than copies and throw as well.
    const auto entries = static_cast<std::size_t>(std::distance(fs::directory_iterator(directory), {}));
    if (copies != files.fileCount || entries != copies)
        throw std::runtime_error(directory.string() +
                                 formatted(" holds %zu files where %zu copies were due", entries, files.fileCount));
}

}  // namespace wrenfold::bench
