/*
 * Checks the child process helpers against real children, mostly short shell commands whose
 * output, status or signal is known beforehand. The tests cover the captured streams, the input,
 * directory and environment given to the child, failed starts, the time limit, the measurements
 * and the two ways to run a function in a fork. They need a POSIX shell and the usual small tools
 * in PATH.
 */
#include "child_process/child_process.h"

#include "temporary_directory.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <string>

namespace wrenfold::child {
namespace {

using testing::TemporaryDirectory;

TEST(ChildRun, CapturesBothStreamsAndTheExitStatus)
{
    const Outcome outcome = run({.arguments = {"sh", "-c", "echo out; echo err >&2; exit 3"}});
    EXPECT_EQ(outcome.exitStatus, 3);
    EXPECT_EQ(outcome.signal, 0);
    EXPECT_FALSE(outcome.timedOut);
    EXPECT_EQ(outcome.standardOutput, "out\n");
    EXPECT_EQ(outcome.standardError, "err\n");
}

TEST(ChildRun, GivesTheFileAsStandardInputInTheWorkingDirectory)
{
    const TemporaryDirectory dir;
    testing::writeFile(dir / "input", "from the file\n");
    // pwd prints first and cat then copies the input, so one output proves both settings.
    const Outcome outcome =
        run({.arguments = {"sh", "-c", "pwd; cat"}, .workingDirectory = dir.path(), .standardInput = dir / "input"});
    EXPECT_EQ(outcome.standardOutput, dir.path() + "\nfrom the file\n");
    EXPECT_EQ(run({.arguments = {"cat"}}).standardOutput, "") << "/dev/null without a file";
}

TEST(ChildRun, SetsAndRemovesVariablesOverThisEnvironment)
{
    ::setenv("WRENFOLD_KEPT", "kept", 1);
    ::setenv("WRENFOLD_REMOVED", "removed", 1);
    // The form with -unset prints that word only for a variable that does not exist, so a variable
    // merely emptied would fail here.
    const Outcome outcome =
        run({.arguments = {"sh", "-c", "echo \"$WRENFOLD_KEPT ${WRENFOLD_REMOVED-unset} $WRENFOLD_SET\""},
             .environment = {{"WRENFOLD_REMOVED", std::nullopt}, {"WRENFOLD_SET", "set"}}});
    EXPECT_EQ(outcome.standardOutput, "kept unset set\n");
}

struct FailedStartCase {
    const char* name;
    Program program;
    int exitStatus;
};

TEST(ChildRun, ChildThatCannotStartExitsWithItsReason)
{
    const FailedStartCase cases[] = {
        {"no such program", {.arguments = {"wrenfold-no-such-program"}}, 127},
        {"no such working directory", {.arguments = {"true"}, .workingDirectory = "/nonexistent"}, 127},
        {"no such standard input", {.arguments = {"true"}, .standardInput = "/nonexistent"}, 126},
    };
    for (const auto& row : cases)
        EXPECT_EQ(run(row.program).exitStatus, row.exitStatus) << row.name;
}

TEST(ChildRun, ReportsTheSignalThatEndedTheChild)
{
    // $$ is the shell's own process number, so the shell itself dies of the signal instead of
    // reporting a child's death as a status.
    const Outcome outcome = run({.arguments = {"sh", "-c", "kill -TERM $$"}});
    EXPECT_EQ(outcome.exitStatus, std::nullopt);
    EXPECT_EQ(outcome.signal, SIGTERM);
    EXPECT_FALSE(outcome.timedOut);
}

TEST(ChildRun, KillsTheChildAtTheTimeLimit)
{
    // The two cases take different paths: with Capture the limit strikes while the pipes are read,
    // with Discard there are no pipes and it strikes while waiting for the exit.
    for (const Stream output : {Stream::Capture, Stream::Discard}) {
        const Outcome outcome = run({.arguments = {"sleep", "30"},
                                     .standardOutput = output,
                                     .standardError = output,
                                     .timeLimit = std::chrono::milliseconds(200)});
        EXPECT_TRUE(outcome.timedOut);
        EXPECT_EQ(outcome.signal, SIGKILL);
        // Far above the 200 ms limit, to allow for a slow machine, yet well below the 30 seconds
        // of an unkilled sleep.
        EXPECT_LT(outcome.seconds, 10);
    }
}

TEST(ChildRun, MeasuresWallTimeAndPeakMemory)
{
    // A shell holding a 64 MiB variable has a peak well above that.
    const Outcome outcome =
        run({.arguments = {"sh", "-c", "sleep 0.2; x=$(head -c 67108864 /dev/zero | tr '\\0' x); echo ${#x}"}});
    EXPECT_EQ(outcome.standardOutput, "67108864\n");
    EXPECT_GE(outcome.seconds, 0.2);
    // The peak is in KiB: 64 * 1024 = 65536 KiB is the size of the variable alone.
    EXPECT_GT(outcome.peakResidentKiB, 64 * 1024);
}

TEST(ChildBody, ExitsWithWhatTheBodyReturnsAndLeavesThisProcessAlone)
{
    // The child changes its own copy of this variable, so 0 afterwards shows that the body ran in
    // another process.
    int touched = 0;
    const Outcome outcome = runBody([&] {
        touched = 1;
        return 7;
    });
    EXPECT_EQ(outcome.exitStatus, 7);
    EXPECT_EQ(touched, 0);
}

TEST(ChildBody, OrdinaryUserIsNotRoot)
{
    // The answer travels as the exit status, 1 for root and 0 for anyone else.
    const auto outcome = runBodyAsOrdinaryUser([] { return ::geteuid() == 0 ? 1 : 0; });
    if (!outcome)
        GTEST_SKIP() << "cannot switch to an ordinary user";
    EXPECT_EQ(outcome->exitStatus, 0);
}

}  // namespace
}  // namespace wrenfold::child
