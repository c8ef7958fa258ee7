// What every test program does around its tests, seen from outside: the
// probe program's tests run one at a time, and the program's own mounts.
#include "child_process/child_process.h"
#include "mounted_image.h"
#include "mounted_tmpfs.h"
#include "skipped_exit_status.h"

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace wrenfold::testing {
namespace {

child::Outcome runProbe(const std::string& filter)
{
    return child::run(
        {.arguments = {TEST_PROGRAM_PROBE_PATH, "--gtest_filter=" + filter}, .timeLimit = std::chrono::seconds(40)});
}

std::string lastLine(const std::string& output)
{
    std::istringstream lines(output);
    std::string last;
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty())
            last = line;
    }
    return last;
}

struct ExitCase {
    const char* filter;
    int exitStatus;
};

TEST(TestProgram, ExitsWithTheSkipStatusOnlyWhenEveryTestWasSkipped)
{
    const ExitCase cases[] = {
        {"Probe.Passes", 0},
        {"Probe.IsSkipped", skippedExitStatus},
        {"Probe.FailsQuotingASkip", 1},
        {"Probe.FailsThenIsSkipped", 1},
        {"Probe.Passes:Probe.IsSkipped", 0},
    };
    for (const auto& row : cases)
        EXPECT_EQ(runProbe(row.filter).exitStatus, row.exitStatus) << row.filter;
    EXPECT_EQ(lastLine(runProbe("Probe.IsSkipped").standardOutput), "Skipped because: the probe's own reason");
}

// True when the mount table process sees has a mount at mountPoint.
bool seesAMountAt(pid_t process, const std::string& mountPoint)
{
    std::ifstream table("/proc/" + std::to_string(process) + "/mountinfo");
    for (std::string line; std::getline(table, line);) {
        std::istringstream fields(line);
        std::string field;
        for (int index = 0; index < 5; ++index)
            fields >> field;
        if (field == mountPoint)
            return true;
    }
    return false;
}

// Lines of this process's mount table whose mount shares its mounts and
// unmounts with another namespace.
std::string sharedMounts()
{
    std::ifstream table("/proc/self/mountinfo");
    std::string shared;
    for (std::string line; std::getline(table, line);) {
        if (line.substr(0, line.find(" - ")).find(" shared:") != std::string::npos)
            shared += line + "\n";
    }
    return shared;
}

TEST(TestProgram, MountsInANamespaceOfItsOwnWhereEveryMountIsPrivate)
{
    const MountedTmpfs drive;
    WRENFOLD_REQUIRE_MOUNTED(drive);
    EXPECT_TRUE(seesAMountAt(::getpid(), drive.mountPoint()));
    EXPECT_FALSE(seesAMountAt(::getppid(), drive.mountPoint())) << "the process that started the tests sees it";
    EXPECT_EQ(sharedMounts(), "");
}

// True when a loop device is backed by a file in folder.
bool aLoopDeviceIsBackedFrom(const std::string& folder)
{
    for (const auto& device : std::filesystem::directory_iterator("/sys/block")) {
        std::ifstream backing(device.path() / "loop/backing_file");
        std::string file;
        if (std::getline(backing, file) && file.starts_with(folder + "/"))
            return true;
    }
    return false;
}

// True when a process has an argument in folder, as a FUSE driver serving a
// mount there has.
bool aProcessNamesAPathIn(const std::string& folder)
{
    for (const auto& process : std::filesystem::directory_iterator("/proc")) {
        std::ifstream commandLine(process.path() / "cmdline");
        for (std::string argument; std::getline(commandLine, argument, '\0');) {
            if (argument.starts_with(folder + "/"))
                return true;
        }
    }
    return false;
}

struct KindCase {
    const char* name;
};

class KilledTestProgram : public ::testing::TestWithParam<KindCase> {};

TEST_P(KilledTestProgram, LeavesNoMountLoopDeviceOrDriverOfItsImage)
{
    const child::Outcome outcome =
        runProbe(std::string("EachFileSystem/ProbeImage.IsKilledHoldingIt/") + GetParam().name);
    const std::string said = lastLine(outcome.standardOutput);
    if (outcome.exitStatus == skippedExitStatus)
        GTEST_SKIP() << said.substr(said.find(": ") + 2);
    ASSERT_EQ(outcome.signal, SIGKILL) << said;
    ASSERT_TRUE(said.starts_with("mounted at /")) << said;
    const std::string mountPoint = said.substr(said.find('/'));
    const std::string folder = std::filesystem::path(mountPoint).parent_path();
    // The driver dies and the namespace goes after the probe, not with it.
    for (int tries = 0; tries < 1000 && (aLoopDeviceIsBackedFrom(folder) || aProcessNamesAPathIn(folder)); ++tries)
        ::usleep(10 * 1000);
    EXPECT_FALSE(aLoopDeviceIsBackedFrom(folder));
    EXPECT_FALSE(aProcessNamesAPathIn(folder)) << "a FUSE driver is left";
    EXPECT_FALSE(seesAMountAt(::getpid(), mountPoint));
    std::filesystem::remove_all(folder);
}

INSTANTIATE_TEST_SUITE_P(EachFileSystem, KilledTestProgram,
                         ::testing::Values(KindCase{"Xfs"}, KindCase{"Ntfs"}, KindCase{"Exfat"}, KindCase{"Fat32"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace wrenfold::testing
