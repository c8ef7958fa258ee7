// wrenfold-collect's progress line: drawn only when standard error is a
// terminal, at most ten times a second, and erased before the lines that
// follow the message; on a pipe or a file, standard error holds those lines
// alone.
#include "byte_description.h"
#include "collect_command.h"
#include "temporary_directory.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <utility>

namespace wrenfold {
namespace {

using testing::collectPath;
using testing::describeBytes;
using testing::driveText;
using testing::entryLine;
using testing::printableLines;
using testing::readFile;
using testing::TemporaryDirectory;
using testing::writeFile;

constexpr int copiedEntries = 2000;
constexpr std::string_view eraseLine = "\r\x1b[K";

// A log of many entries of one file, and one missing, so that a hint follows.
struct Fixture {
    TemporaryDirectory dir;
    std::string log = driveText(dir / "MATCH.LOG");
    std::string out = driveText(dir / "out");

    Fixture()
    {
        writeFile(dir / "src/A.BIN", "a file");
        writeFile(dir / "out/.keep", "");
        std::string text = "Quorval\r\n";
        for (int entry = 0; entry < copiedEntries; ++entry)
            text += entryLine(dir / "src/A.BIN") + "\r\n";
        text += entryLine(dir / "src/MISSING.BIN") + "\r\n";
        writeFile(dir / "MATCH.LOG", text);
    }

    // All that standard error holds when no progress line is drawn.
    std::string hints() const
    {
        return "1 of " + std::to_string(copiedEntries + 1) +
               " file entries not copied: not found; run with --verbose to list them\n"
               "hint: the log path has a drive letter, so entries were looked for from /; type it as Linux shows "
               "it: " +
               dir.path() + "/MATCH.LOG\n";
    }
};

// Narrow enough that the first drawing would wrap, "2 lines read, 1 files
// copied, 6 B", were it not cut to its width.
constexpr unsigned short terminalColumns = 32;

// The master side of a new pseudo-terminal, terminalColumns wide and raw, so that
// what is written to its other side arrives as it was written; nothing where
// none can be made.
struct Terminal {
    int master = -1;
    int other = -1;

    Terminal()
    {
        master = ::posix_openpt(O_RDWR | O_NOCTTY);
        char name[128];
        if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0 ||
            ::ptsname_r(master, name, sizeof name) != 0)
            return;
        other = ::open(name, O_RDWR | O_NOCTTY);
        struct termios mode {};
        if (other < 0 || ::tcgetattr(other, &mode) != 0)
            return;
        ::cfmakeraw(&mode);
        const struct winsize size = {24, terminalColumns, 0, 0};
        if (::tcsetattr(other, TCSANOW, &mode) != 0 || ::ioctl(other, TIOCSWINSZ, &size) != 0)
            ::close(std::exchange(other, -1));
    }
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;
    ~Terminal()
    {
        if (other >= 0)
            ::close(other);
        if (master >= 0)
            ::close(master);
    }

    // Everything written on the other side until it is closed there, read
    // as it comes, so that a writer never waits for room; ends once nothing
    // came for a few seconds.
    std::string readUntilClosed() const
    {
        std::string got;
        char buffer[4096];
        struct pollfd ready = {master, POLLIN, 0};
        while (::poll(&ready, 1, 5000) > 0) {
            const ssize_t read = ::read(master, buffer, sizeof buffer);
            // EIO once the other side is closed and all is read.
            if (read <= 0)
                break;
            got.append(buffer, static_cast<std::size_t>(read));
        }
        return got;
    }
};

// Runs the command over the fixture with standard error on errorStream and
// standard output on a file; its outcome.
child::Outcome runWithStandardErrorOn(const Fixture& fixture, int errorStream)
{
    const std::string outputFile = fixture.dir / "stdout";
    return child::runBody([&] {
        const int output = ::open(outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (output < 0 || ::dup2(output, 1) < 0 || ::dup2(errorStream, 2) < 0)
            return 125;
        ::execl(collectPath, collectPath, fixture.log.c_str(), fixture.out.c_str(), nullptr);
        return 126;
    });
}

TEST(ProgressLine, NeverOnAPipe)
{
    const Fixture fixture;
    const child::Outcome outcome = testing::runCollect({fixture.log, fixture.out});
    EXPECT_EQ(outcome.exitStatus, 0);
    EXPECT_EQ(printableLines(outcome.standardError), printableLines(fixture.hints()));
}

TEST(ProgressLine, NeverOnAFile)
{
    const Fixture fixture;
    const std::string errorFile = fixture.dir / "stderr";
    const int errors = ::open(errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(errors, 0);
    const child::Outcome outcome = runWithStandardErrorOn(fixture, errors);
    ::close(errors);
    EXPECT_EQ(outcome.exitStatus, 0);
    EXPECT_EQ(printableLines(readFile(errorFile)), printableLines(fixture.hints()));
}

TEST(ProgressLine, OnATerminalDrawnAtMostTenTimesASecondAndErasedBeforeTheHints)
{
    const Fixture fixture;
    Terminal terminal;
    if (terminal.other < 0)
        GTEST_SKIP() << "cannot make a pseudo-terminal here: " << std::strerror(errno);
    std::string shown;
    std::thread reader([&] { shown = terminal.readUntilClosed(); });
    const child::Outcome outcome = runWithStandardErrorOn(fixture, terminal.other);
    // The child's copy is closed already; with this one the reader ends.
    ::close(std::exchange(terminal.other, -1));
    reader.join();

    EXPECT_EQ(outcome.exitStatus, 0);
    EXPECT_EQ(readFile(fixture.dir / "stdout"), "Done, parsed " + std::to_string(copiedEntries + 2) +
                                                    " lines and copied " + std::to_string(copiedEntries) +
                                                    " files to " + fixture.out + " !\n");
    // Each drawing starts by erasing the line, and so does the erasing at the end.
    std::size_t erasures = 0;
    for (std::size_t at = shown.find(eraseLine); at != std::string::npos; at = shown.find(eraseLine, at + 1))
        ++erasures;
    ASSERT_GE(erasures, 2u) << describeBytes(shown);
    const std::size_t lastErasure = shown.rfind(eraseLine);
    const std::string first = shown.substr(eraseLine.size(), shown.find('\r', eraseLine.size()) - eraseLine.size());
    EXPECT_TRUE(first.find(" lines read, ") != std::string::npos && first.find(" files copied, ") != std::string::npos)
        << describeBytes(first);
    for (std::size_t at = 0; at < lastErasure; at = shown.find(eraseLine, at + 1)) {
        const std::size_t drawnAt = at + eraseLine.size();
        EXPECT_LT(shown.find('\r', drawnAt) - drawnAt, std::size_t{terminalColumns}) << "wraps on the terminal";
    }
    EXPECT_EQ(printableLines(shown.substr(lastErasure + eraseLine.size())), printableLines(fixture.hints()));
    // One drawing at the first entry, then one each tenth of a second at most.
    EXPECT_LE(erasures - 1, 1 + static_cast<std::size_t>(outcome.seconds * 10) + 1)
        << "drawn " << erasures - 1 << " times in " << outcome.seconds << " s";
}

}  // namespace
}  // namespace wrenfold
