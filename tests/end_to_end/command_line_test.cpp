// wrenfold-collect's arguments and exit statuses: the usage on standard
// output for --help, the version, a usage error told on standard error with
// the usage, and a log that cannot be opened.
#include "collect_command.h"
#include "temporary_directory.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace wrenfold {
namespace {

using testing::printableLines;
using testing::runCollect;
using testing::TemporaryDirectory;

const std::string usageLine = "Usage: wrenfold-collect [-v] LOG OUTPUT\n";

struct CommandCase {
    const char* name;
    std::vector<std::string> arguments;  // DIR stands for a fresh folder
    int exitStatus;
    // What each stream starts with; empty for a stream that stays empty.
    std::string standardOutput;
    std::string standardError;
};

const CommandCase commandCases[] = {
    {"--help prints the usage on standard output", {"--help"}, 0, usageLine, ""},
    {"-h is --help", {"-h"}, 0, usageLine, ""},
    {"--help among the paths", {"DIR/MATCH.LOG", "--help", "DIR"}, 0, usageLine, ""},
    {"--version prints the project's version", {"--version"}, 0, "wrenfold-collect " WRENFOLD_VERSION "\n", ""},
    {"no path", {}, 2, "", "wrenfold-collect: give the match log and the output folder\n" + usageLine},
    {"one path", {"DIR/MATCH.LOG"}, 2, "", "wrenfold-collect: give the match log and the output folder\n" + usageLine},
    {"three paths",
     {"DIR/MATCH.LOG", "DIR", "DIR"},
     2,
     "",
     "wrenfold-collect: give only the match log and the output folder\n" + usageLine},
    {"an unknown option",
     {"--quiet", "DIR/MATCH.LOG", "DIR"},
     2,
     "",
     "wrenfold-collect: unknown option '--quiet'\n" + usageLine},
    {"a log that cannot be opened",
     {"DIR/MATCH.LOG", "DIR"},
     1,
     "",
     "Could not open the match log \"DIR/MATCH.LOG\": the file was not found.\n"},
    {"after --, a path that starts with a dash",
     {"--", "-v", "DIR"},
     1,
     "",
     "Could not open the match log \"-v\": the file was not found.\n"},
};

// Every DIR in text as the folder's path.
std::string inFolder(std::string text, const std::string& folder)
{
    for (std::size_t at = text.find("DIR"); at != std::string::npos; at = text.find("DIR", at + folder.size()))
        text.replace(at, 3, folder);
    return text;
}

// As much of what a stream got as expected says: all of it when expected is empty.
std::string startOf(const std::string& got, const std::string& expected)
{
    return expected.empty() ? got : got.substr(0, expected.size());
}

TEST(CommandLine, EachRequestEndsWithItsExitStatusAndItsWordsOnTheirStream)
{
    for (const CommandCase& command : commandCases) {
        SCOPED_TRACE(command.name);
        const TemporaryDirectory dir;
        std::vector<std::string> arguments;
        for (const std::string& argument : command.arguments)
            arguments.push_back(inFolder(argument, dir.path()));

        const child::Outcome outcome = runCollect(arguments);

        EXPECT_EQ(outcome.exitStatus, command.exitStatus);
        const std::string output = inFolder(command.standardOutput, dir.path());
        const std::string errors = inFolder(command.standardError, dir.path());
        EXPECT_EQ(printableLines(startOf(outcome.standardOutput, output)), printableLines(output))
            << "on standard output";
        EXPECT_EQ(printableLines(startOf(outcome.standardError, errors)), printableLines(errors))
            << "on standard error";
    }
}

}  // namespace
}  // namespace wrenfold
