// wrenfold-collect without --verbose: when fewer files were copied than the
// log has file entries, or the log has none, what it tells after the
// message: how many and the most common reason, and the plain cause that
// applies.
#include "collect_command.h"
#include "temporary_directory.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace wrenfold {
namespace {

using testing::driveText;
using testing::entryLine;
using testing::printableLines;
using testing::runCollect;
using testing::TemporaryDirectory;
using testing::writeFile;

struct HintCase {
    const char* name;
    // The log, given the folder that holds it, which has src/A.BIN.
    std::string (*log)(const std::string& folder);
    bool typedWithADrive;
    const char* outputFolder;  // below the folder
    // What standard error holds; FOLDER stands for the folder's path.
    std::vector<std::string> told;
};

std::string crLfLog(const std::string& folder)
{
    return "Quorval\r\n" + entryLine(folder + "/src/A.BIN") + "\r\n";
}

std::string lineFeedLog(const std::string& folder)
{
    return "Quorval\n" + entryLine(folder + "/src/A.BIN") + "\n";
}

// In UTF-16, little-endian, after the mark FF FE or without it.
std::string utf16Text(const std::string& folder, std::string mark)
{
    const std::string text = "Quorval\r\n" + entryLine(folder + "/src/A.BIN") + "\r\n";
    std::string log = std::move(mark);
    for (const char letter : text) {
        log += letter;
        log += '\0';
    }
    return log;
}

std::string utf16Log(const std::string& folder)
{
    return utf16Text(folder, "\xFF\xFE");
}

std::string unmarkedUtf16Log(const std::string& folder)
{
    return utf16Text(folder, "");
}

// Entries written from the log's own folder, as on a stick.
std::string stickLog(const std::string&)
{
    return "Quorval\r\n.\\src\\A.BIN\r\n";
}

// The same with two more entries, files of /proc, whose reason is the
// most common though the first entry's comes before it in every order.
std::string longerStickLog(const std::string&)
{
    return "Quorval\r\n.\\src\\A.BIN\r\n.\\proc\\self\\status\r\n.\\proc\\self\\stat\r\n";
}

const char* const driveLetterHint =
    "hint: the log path has a drive letter, so entries were looked for from /; type it as Linux shows it: "
    "FOLDER/MATCH.LOG";
const char* const noFileEntry = "no line of the log is a file entry, one that starts with .\\";

const HintCase hintCases[] = {
    {"a missing output folder",
     crLfLog,
     true,
     "missing",
     {"1 of 1 file entry not copied: the output folder does not exist; run with --verbose to list them",
      "hint: the output folder could not be opened: it must exist (the tool never makes it) and let you write in it",
      driveLetterHint}},
    {"a log with LF line ends",
     lineFeedLog,
     true,
     "out",
     {noFileEntry, "hint: the log's lines end in LF alone, so the whole log reads as one line; they must end in CR LF",
      driveLetterHint}},
    {"a UTF-16 log with a byte-order mark",
     utf16Log,
     true,
     "out",
     {noFileEntry,
      "hint: the log is UTF-16 or starts with a byte-order mark; save it as plain ANSI or UTF-8 text without one",
      driveLetterHint}},
    {"a UTF-16 log without a mark",
     unmarkedUtf16Log,
     true,
     "out",
     {noFileEntry,
      "hint: the log is UTF-16 or starts with a byte-order mark; save it as plain ANSI or UTF-8 text without one",
      driveLetterHint}},
    {"a drive-letter log whose entries are not under /",
     longerStickLog,
     true,
     "out",
     {"3 of 3 file entries not copied, most often: a file of a pseudo file system such as /proc; run with "
      "--verbose to list them",
      driveLetterHint}},
    {"a log in an ordinary folder of /",
     stickLog,
     false,
     "out",
     {"1 of 1 file entry not copied: not found; run with --verbose to list them",
      "hint: the log is in an ordinary folder, so entries were looked for from /; to show the folder at a mount "
      "point of your own, see the README or wrenfold-collect(1)"}},
};

// Every FOLDER in text as the folder's path.
std::string inFolder(std::string text, const std::string& folder)
{
    if (const std::size_t at = text.find("FOLDER"); at != std::string::npos)
        text.replace(at, 6, folder);
    return text;
}

bool isOnTheRootFileSystem(const std::string& path)
{
    struct stat folder {};
    struct stat root {};
    return ::stat(path.c_str(), &folder) == 0 && ::stat("/", &root) == 0 && folder.st_dev == root.st_dev;
}

TEST(Hint, EachPlainCauseOnALineOfItsOwnAfterTheCountAndTheMostCommonReason)
{
    // An ordinary folder of the file system mounted at /.
    const std::string parent = "/var/tmp";
    if (!isOnTheRootFileSystem(parent))
        GTEST_SKIP() << parent << " is not on the root file system here";
    for (const HintCase& hint : hintCases) {
        SCOPED_TRACE(hint.name);
        const TemporaryDirectory dir(parent);
        writeFile(dir / "src/A.BIN", "a file");
        writeFile(dir / "out/.keep", "");
        writeFile(dir / "MATCH.LOG", hint.log(dir.path()));
        const std::string log = hint.typedWithADrive ? driveText(dir / "MATCH.LOG") : dir / "MATCH.LOG";
        const std::string out = driveText(dir / hint.outputFolder);

        const child::Outcome outcome = runCollect({log, out});

        EXPECT_EQ(outcome.exitStatus, 0);
        EXPECT_TRUE(outcome.standardOutput.starts_with("Done, parsed ")) << outcome.standardOutput;
        std::string told;
        for (const std::string& line : hint.told)
            told += inFolder(line, dir.path()) + "\n";
        EXPECT_EQ(printableLines(outcome.standardError), printableLines(told));
    }
}

}  // namespace
}  // namespace wrenfold
