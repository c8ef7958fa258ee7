// Kills real runs of the headless driver at random moments and checks what
// each leaves in the output directory: every name holds what it held before
// or a whole copy of its source, with the source's mode and times.
#include "temporary_directory.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace wrenfold {
namespace {

namespace fs = std::filesystem;
using testing::driveText;
using testing::entryLine;
using testing::readFile;
using testing::TemporaryDirectory;
using testing::writeFile;

constexpr int fileCount = 3000;
constexpr int rounds = 40;
const mode_t sourceModes[] = {0644, 0600, 0755, 0640};
const mode_t earlierMode = 0604;

struct Source {
    std::string content;
    mode_t mode;
    struct timespec modified;
};

std::string fileName(int index)
{
    std::string name = "F";
    name += std::to_string(index);
    return name += ".BIN";
}

class KilledRun : public ::testing::Test {
protected:
    KilledRun() : generator_(std::random_device{}())
    {
        std::string log = "Quorval match log\r\n";
        for (int index = 0; index < fileCount; ++index) {
            // Distinct content, so that a copy tells which source it is of.
            Source source{std::to_string(index) + ":" + std::string(generator_() % 16384, 'x'),
                          sourceModes[index % 4],
                          {1500000000 + index, index}};
            const std::string path = dir_ / ("src/D" + std::to_string(index % 40) + "/" + fileName(index));
            writeFile(path, source.content);
            ::chmod(path.c_str(), source.mode);
            const struct timespec times[2] = {source.modified, source.modified};
            ::utimensat(AT_FDCWD, path.c_str(), times, 0);
            log += entryLine(path) + "\r\n";
            byContent_.emplace(source.content, index);
            sources_.push_back(std::move(source));
        }
        writeFile(dir_ / "MATCH.LOG", log);
    }

    // An output directory in which every other name holds an earlier copy.
    void resetOutput() const
    {
        fs::remove_all(output());
        fs::create_directory(output());
        for (int index = 0; index < fileCount; index += 2) {
            writeFile(output() + "/" + fileName(index), "earlier " + std::to_string(index));
            ::chmod((output() + "/" + fileName(index)).c_str(), earlierMode);
        }
    }

    // Starts the driver on the log; its output goes nowhere.
    pid_t startRun() const
    {
        const std::string log = driveText(dir_ / "MATCH.LOG");
        const std::string out = driveText(output());
        const pid_t child = ::fork();
        if (child == 0) {
            const int nowhere = ::open("/dev/null", O_WRONLY);
            ::dup2(nowhere, STDOUT_FILENO);
            ::execl(WRENFOLD_COLLECT_PATH, WRENFOLD_COLLECT_PATH, log.c_str(), out.c_str(), nullptr);
            ::_exit(127);
        }
        return child;
    }

    // Problems with what the output directory holds, one per line.
    std::string problemsInOutput() const
    {
        std::string problems;
        for (const auto& entry : fs::directory_iterator(output())) {
            const std::string name = entry.path().filename();
            const std::string content = readFile(entry.path());
            struct stat status {};
            ::lstat(entry.path().c_str(), &status);
            const auto source = byContent_.find(content);
            if (source == byContent_.end()) {
                const bool earlier = name.starts_with("F") && content == "earlier " + name.substr(1, name.size() - 5);
                if (!earlier || (status.st_mode & 07777) != earlierMode)
                    problems += name + " holds neither what it held before nor a whole copy\n";
                continue;
            }
            const Source& copied = sources_[static_cast<std::size_t>(source->second)];
            // A kill between the two steps of a replacement leaves the whole
            // copy under its temporary name.
            if (name != fileName(source->second) && !name.starts_with(".wrenfold-"))
                problems += name + " holds the copy of another file\n";
            if ((status.st_mode & 07777) != copied.mode || status.st_mtim.tv_sec != copied.modified.tv_sec ||
                status.st_mtim.tv_nsec != copied.modified.tv_nsec)
                problems += name + " is a copy without its source's mode and times\n";
        }
        return problems;
    }

    std::string output() const { return dir_ / "out"; }

    TemporaryDirectory dir_;
    std::mt19937 generator_;
    std::vector<Source> sources_;
    std::unordered_map<std::string, int> byContent_;
};

TEST_F(KilledRun, LeavesEveryNameWithWhatItHeldOrAWholeCopy)
{
    resetOutput();
    const auto started = std::chrono::steady_clock::now();
    int status = 0;
    ::waitpid(startRun(), &status, 0);
    const auto wholeRun = std::chrono::steady_clock::now() - started;
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_EQ(problemsInOutput(), "");

    int killedMidRun = 0;
    for (int round = 0; round < rounds; ++round) {
        resetOutput();
        const auto delay = std::chrono::duration_cast<std::chrono::microseconds>(wholeRun) *
                           std::uniform_real_distribution<>(0.0, 1.0)(generator_);
        // What a user's kill and a desktop's force quit send.
        const int signal = round % 2 == 0 ? SIGKILL : SIGTERM;
        const pid_t child = startRun();
        std::this_thread::sleep_for(delay);
        ::kill(child, signal);
        ::waitpid(child, &status, 0);
        if (WIFSIGNALED(status))
            ++killedMidRun;
        ASSERT_EQ(problemsInOutput(), "") << "killed with signal " << signal << " after " << delay.count() << " us";
    }
    // Kills that all came too late would have tested nothing.
    EXPECT_GT(killedMidRun, rounds / 2);
}

}  // namespace
}  // namespace wrenfold
