// wrenfold-collect --verbose over a log with an entry of every reason not to
// copy it: one line on standard error for each, in the log's order, with
// the line number, the entry as shown, where it was looked for, the reason
// and the missing folder; then the count of them by reason, and the hints.
#include "collect_command.h"
#include "mounted_image.h"
#include "mounted_tmpfs.h"
#include "temporary_directory.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <string>
#include <vector>

namespace wrenfold {
namespace {

namespace fs = std::filesystem;
using testing::collectPath;
using testing::driveText;
using testing::entryLine;
using testing::MountedTmpfs;
using testing::printableLines;
using testing::readFile;
using testing::TemporaryDirectory;
using testing::writeFile;

// One line of the log after its banner, and what --verbose says of it after
// "line N: "; nothing for an entry that is copied.
struct EntryCase {
    const char* name;
    std::string logLine;
    std::string told;
};

// The log: a banner, then each case's line.
std::string logOf(const std::vector<EntryCase>& cases)
{
    std::string log = "Quorval Scrivelet\r\n";
    for (const EntryCase& entry : cases)
        log += entry.logLine + "\r\n";
    return log;
}

// What standard error should hold: a line for each entry not copied, then
// the lines after the message.
std::vector<std::string> toldLines(const std::vector<EntryCase>& cases, const std::vector<std::string>& afterwards)
{
    std::string told;
    for (std::size_t index = 0; index < cases.size(); ++index) {
        if (!cases[index].told.empty())
            told += "line " + std::to_string(index + 2) + ": " + cases[index].told + "\n";
    }
    for (const std::string& line : afterwards)
        told += line + "\n";
    return printableLines(told);
}

const std::string driveLetterHint =
    "hint: the log path has a drive letter, so entries were looked for from /; type it as Linux shows it: ";

// An ordinary user's run under a file size limit, with a drive-letter log,
// so that the files of /proc are on the drive and permissions are real.
TEST(NotCopiedReport, EveryReasonOnItsEntrysLineInTheLogsOrderThenTheCountByReason)
{
    const TemporaryDirectory dir;
    const std::string src = dir / "src";
    const std::string out = dir / "out";
    writeFile(src + "/A.BIN", "copied");
    writeFile(src + "/FILE.BIN", "a file");
    writeFile(src + "/NOREAD.BIN", "closed");
    writeFile(src + "/.wrenfold-AbC123", "a temporary name");
    writeFile(out + "/SELF.BIN", "in the output folder");
    // Past the limit of 64 KiB that the run is given.
    writeFile(src + "/BIG.BIN", std::string(100 * 1024, 'b'));
    fs::create_directory(src + "/FOLDER");
    ASSERT_EQ(::mkfifo((src + "/FIFO.BIN").c_str(), 0644), 0);
    // Closed to its owner too, who reads it only as root.
    ASSERT_EQ(::chmod((src + "/NOREAD.BIN").c_str(), 0), 0);
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(out.c_str(), 0777), 0);
    // Where the ordinary user may run it from, wherever the build is.
    const std::string command = dir / "wrenfold-collect";
    fs::copy_file(collectPath, command);

    const std::vector<EntryCase> cases = {
        {"a copied file", entryLine(src + "/A.BIN"), ""},
        {"a missing folder", entryLine(src + "/NOFOLDER/X.BIN"),
         entryLine(src + "/NOFOLDER/X.BIN") + ": looked for at " + src + "/NOFOLDER/X.BIN: not found (no folder " +
             src + "/NOFOLDER)"},
        {"a missing file in a folder that is there", entryLine(src + "/MISSING.BIN"),
         entryLine(src + "/MISSING.BIN") + ": looked for at " + src + "/MISSING.BIN: not found"},
        // Cut off as it is read, and looked for nowhere: not where the entry before it was.
        {"a line too long for a path", entryLine(src + "/" + std::string(2 * PATH_MAX, 'L')),
         entryLine(src + "/" + std::string(2 * PATH_MAX, 'L')).substr(0, PATH_MAX + 2) + ": not found"},
        {"a FIFO", entryLine(src + "/FIFO.BIN"),
         entryLine(src + "/FIFO.BIN") + ": looked for at " + src + "/FIFO.BIN: not a regular file"},
        {"a folder", entryLine(src + "/FOLDER"),
         entryLine(src + "/FOLDER") + ": looked for at " + src + "/FOLDER: not a regular file"},
        {"a file of a pseudo file system", ".\\proc\\self\\status",
         ".\\proc\\self\\status: looked for at /proc/self/status: a file of a pseudo file system such as /proc"},
        {"a temporary name", entryLine(src + "/.wrenfold-AbC123"),
         entryLine(src + "/.wrenfold-AbC123") + ": looked for at " + src +
             "/.wrenfold-AbC123: named as the tool's temporary files are"},
        {"the same file as its copy", entryLine(out + "/SELF.BIN"),
         entryLine(out + "/SELF.BIN") + ": looked for at " + out + "/SELF.BIN: the same file as its copy"},
        {"no permission to read", entryLine(src + "/NOREAD.BIN"),
         entryLine(src + "/NOREAD.BIN") + ": looked for at " + src +
             "/NOREAD.BIN: no permission to read it or to write its copy"},
        {"a name the output drive refuses", entryLine(src + "/FILE.BIN") + "\\.",
         entryLine(src + "/FILE.BIN") + "\\.: looked for at " + src + "/FILE.BIN: the output drive refused its name"},
        {"a file over the size limit", entryLine(src + "/BIG.BIN"),
         entryLine(src + "/BIG.BIN") + ": looked for at " + src + "/BIG.BIN: a read or write error"},
        {"UTF-8 shown as it is", entryLine(src + "/CANCI\xC3\x93N.MP3"),
         entryLine(src + "/CANCI\xC3\x93N.MP3") + ": looked for at " + src + "/CANCI\xC3\x93N.MP3: not found"},
        {"other bytes and control characters escaped", entryLine(src + "/CANCI\xD3N\x01\xC2\x85.MP3"),
         entryLine(src + "/CANCI\\xD3N\\x01\\xC2\\x85.MP3") + ": looked for at " + src +
             "/CANCI\\xD3N\\x01\\xC2\\x85.MP3: not found"},
    };
    writeFile(dir / "MATCH.LOG", logOf(cases));
    for (const std::string name : {"stdout", "stderr"}) {
        writeFile(dir / name, "");
        ASSERT_EQ(::chmod((dir / name).c_str(), 0666), 0);
    }

    const std::string log = driveText(dir / "MATCH.LOG");
    const std::string output = driveText(out);
    const auto outcome = child::runBodyAsOrdinaryUser([&] {
        const int standardOutput = ::open((dir / "stdout").c_str(), O_WRONLY | O_TRUNC);
        const int standardError = ::open((dir / "stderr").c_str(), O_WRONLY | O_TRUNC);
        const struct rlimit fileSize = {64 * 1024, 64 * 1024};
        if (standardOutput < 0 || standardError < 0 || ::dup2(standardOutput, 1) < 0 || ::dup2(standardError, 2) < 0 ||
            ::setrlimit(RLIMIT_FSIZE, &fileSize) != 0)
            return 125;
        ::execl(command.c_str(), command.c_str(), "--verbose", log.c_str(), output.c_str(), nullptr);
        return 126;
    });
    if (!outcome)
        GTEST_SKIP() << "cannot switch to an ordinary user";

    EXPECT_EQ(outcome->exitStatus, 0);
    EXPECT_EQ(readFile(dir / "stdout"), "Done, parsed 15 lines and copied 1 files to " + output + " !\n");
    EXPECT_EQ(printableLines(readFile(dir / "stderr")),
              toldLines(cases, {"13 not copied: 5 not found, 2 not a regular file, 1 a file of a pseudo file system "
                                "such as /proc, 1 named as the tool's temporary files are, 1 the same file as its "
                                "copy, 1 no permission to read it or to write its copy, 1 the output drive refused "
                                "its name, 1 a read or write error",
                                driveLetterHint + dir.path() + "/MATCH.LOG"}));
}

// On a drive of its own, so that links can lead out of it, into a small
// output drive that fills up. The log lies in a folder of the drive, which
// is no cause: its entries are read from the drive's top all the same.
TEST(NotCopiedReport, LinksOutOfTheDriveAndAFullOutputDrive)
{
    MountedTmpfs drive;
    WRENFOLD_REQUIRE_MOUNTED(drive);
    const std::string root = drive.mountPoint();
    const std::string out = drive.host() / "out";
    fs::create_directory(out);
    MountedTmpfs outputDrive(out, "64k");
    WRENFOLD_REQUIRE_MOUNTED(outputDrive);
    writeFile(root + "/A.BIN", "copied");
    writeFile(root + "/BIG.BIN", std::string(256 * 1024, 'b'));
    fs::create_directory_symlink("/etc", root + "/ETC");
    fs::create_directory_symlink("../..", root + "/UP");

    const std::vector<EntryCase> cases = {
        {"a link to /etc", ".\\ETC\\passwd",
         ".\\ETC\\passwd: looked for at " + root + "/ETC/passwd: a link on its way leads out of the drive"},
        {"a link to ../..", ".\\UP\\etc\\passwd",
         ".\\UP\\etc\\passwd: looked for at " + root + "/UP/etc/passwd: a link on its way leads out of the drive"},
        {"a copied file", ".\\A.BIN", ""},
        {"no space left", ".\\BIG.BIN",
         ".\\BIG.BIN: looked for at " + root + "/BIG.BIN: no space left on the output drive"},
    };
    writeFile(root + "/logs/MATCH.LOG", logOf(cases));

    const child::Outcome outcome = testing::runCollect({"-v", root + "/logs/MATCH.LOG", out});

    EXPECT_EQ(outcome.exitStatus, 0);
    EXPECT_EQ(outcome.standardOutput, "Done, parsed 5 lines and copied 1 files to " + out + " !\n");
    EXPECT_EQ(printableLines(outcome.standardError),
              toldLines(cases, {"3 not copied: 2 a link on its way leads out of the drive, 1 no space left on the "
                                "output drive"}));

    // Without the list, which alone looks each way up again, the reasons are the same.
    const child::Outcome quiet = testing::runCollect({root + "/logs/MATCH.LOG", out});
    EXPECT_EQ(printableLines(quiet.standardError),
              printableLines("3 of 4 file entries not copied, most often: a link on its way leads out of the drive; "
                             "run with --verbose to list them\n"));
}

TEST(NotCopiedReport, AnOutputFolderThatIsNotThere)
{
    const TemporaryDirectory dir;
    writeFile(dir / "src/A.BIN", "there");
    const std::vector<EntryCase> cases = {
        {"a file that is there", entryLine(dir / "src/A.BIN"),
         entryLine(dir / "src/A.BIN") + ": looked for at " + dir.path() +
             "/src/A.BIN: the output folder does not exist"},
        {"a missing file", entryLine(dir / "src/MISSING.BIN"),
         entryLine(dir / "src/MISSING.BIN") + ": looked for at " + dir.path() + "/src/MISSING.BIN: not found"},
    };
    writeFile(dir / "MATCH.LOG", logOf(cases));

    const child::Outcome outcome =
        testing::runCollect({"--verbose", driveText(dir / "MATCH.LOG"), driveText(dir / "out")});

    EXPECT_EQ(outcome.exitStatus, 0);
    EXPECT_EQ(printableLines(outcome.standardError),
              toldLines(cases, {"2 not copied: 1 not found, 1 the output folder does not exist",
                                "hint: the output folder could not be opened: it must exist (the tool never makes "
                                "it) and let you write in it",
                                driveLetterHint + dir.path() + "/MATCH.LOG"}));
}

}  // namespace
}  // namespace wrenfold
