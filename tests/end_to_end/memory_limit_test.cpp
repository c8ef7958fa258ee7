// Whole runs of wrenfold-collect under address-space limits: each ends
// in a whole run or a failure it states, never in a signal, and loses
// nothing that was in the output directory.
#include "byte_description.h"
#include "temporary_directory.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace wrenfold {
namespace {

using testing::describeBytes;
using testing::driveText;
using testing::entryLine;
using testing::readFile;
using testing::TemporaryDirectory;
using testing::writeFile;

constexpr int fileCount = 200;

std::string contentOf(int index)
{
    std::string content = std::to_string(index);
    return content.append(static_cast<std::size_t>(index) * 37, 'x');
}

struct Outcome {
    bool exited = false;
    int status = -1;  // the exit status, or the signal that ended it
    std::string output;
    std::string errors;
};

// Runs the driver in a child whose address space may not grow past limit bytes.
Outcome collectUnderLimit(const TemporaryDirectory& dir, rlim_t limit)
{
    const std::string log = driveText(dir / "MATCH.LOG");
    const std::string out = driveText(dir / "out");
    const std::string outputFile = dir / "stdout";
    const std::string errorFile = dir / "stderr";
    const pid_t child = ::fork();
    if (child == 0) {
        const int output = ::open(outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int errors = ::open(errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const struct rlimit asLimit = {limit, limit};
        if (output < 0 || errors < 0 || ::dup2(output, 1) < 0 || ::dup2(errors, 2) < 0 ||
            ::setrlimit(RLIMIT_AS, &asLimit) != 0)
            std::_Exit(125);
        ::execl(WRENFOLD_COLLECT_PATH, "wrenfold-collect", log.c_str(), out.c_str(), static_cast<char*>(nullptr));
        std::_Exit(126);
    }
    Outcome outcome;
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child)
        return outcome;
    outcome.exited = WIFEXITED(status);
    outcome.status = outcome.exited ? WEXITSTATUS(status) : WTERMSIG(status);
    outcome.output = readFile(outputFile);
    outcome.errors = readFile(errorFile);
    return outcome;
}

TEST(MemoryLimit, EveryLimitGivesAWholeRunOrAStatedFailureNeverASignal)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer reserves more address space than any of these limits";
#endif
    TemporaryDirectory dir;
    std::string log = "Quorval\r\n";
    for (int index = 0; index < fileCount; ++index) {
        writeFile(dir / ("src/F" + std::to_string(index) + ".BIN"), contentOf(index));
        log += entryLine(dir / ("src/F" + std::to_string(index) + ".BIN")) + "\r\n";
    }
    writeFile(dir / "MATCH.LOG", log);
    const std::string done = "Done, parsed " + std::to_string(fileCount + 1) + " lines and copied " +
                             std::to_string(fileCount) + " files to " + driveText(dir / "out") + " !\n";

    // In KiB: from too little to load the program, through too little for
    // the run's start, to enough for the whole run.
    const rlim_t limits[] = {4096, 5120, 5632, 5696, 6144, 6656, 7168, 8192, 12288, 16384, 24576, 32768};
    bool wholeRunSeen = false;
    for (const rlim_t kibibytes : limits) {
        SCOPED_TRACE(std::to_string(kibibytes) + " KiB");
        std::filesystem::remove_all(dir / "out");
        writeFile(dir / "out/EARLIER.TXT", "kept from before");

        const Outcome outcome = collectUnderLimit(dir, kibibytes * 1024);

        ASSERT_TRUE(outcome.exited) << "ended by signal " << outcome.status;
        if (outcome.status == 0) {
            EXPECT_EQ(outcome.output, done);
            wholeRunSeen = true;
        } else {
            EXPECT_FALSE(outcome.errors.empty()) << "a failure must say what it is";
            EXPECT_EQ(outcome.output, "") << "no completion message after a failure";
        }
        // Whatever the outcome: every copy there is whole, and nothing else is.
        for (const auto& entry : std::filesystem::directory_iterator(dir / "out")) {
            const std::string name = entry.path().filename();
            if (name == "EARLIER.TXT")
                continue;
            ASSERT_TRUE(name.starts_with("F") && name.ends_with(".BIN")) << name;
            const int index = std::stoi(name.substr(1));
            EXPECT_EQ(describeBytes(readFile(entry.path())), describeBytes(contentOf(index))) << name;
        }
        EXPECT_EQ(readFile(dir / "out/EARLIER.TXT"), "kept from before");
    }
    EXPECT_TRUE(wholeRunSeen) << "the largest limits leave room for a whole run";
}

}  // namespace
}  // namespace wrenfold
