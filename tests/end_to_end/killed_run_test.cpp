// Kills real runs of wrenfold-collect at moments spread over a measured
// whole run and checks what each leaves in the output directory: every name
// holds what it held before or a whole copy of its source, with the source's
// mode and times; and the next whole run leaves no temporary file behind.
// The moments come from a seed that is printed; WRENFOLD_KILL_SEED=N repeats them.
#include "byte_description.h"
#include "temporary_directory.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace wrenfold {
namespace {

namespace fs = std::filesystem;
using std::chrono::microseconds;
using testing::describeBytes;
using testing::driveText;
using testing::entryLine;
using testing::readFile;
using testing::TemporaryDirectory;
using testing::writeFile;

constexpr int fileCount = 3000;
constexpr int rounds = 40;
constexpr std::string_view temporaryPrefix = ".wrenfold-";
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

// The seed given in WRENFOLD_KILL_SEED, a fresh one when it is unset, or
// nothing when what it holds is not a number.
std::optional<std::uint32_t> killSeed()
{
    const char* given = std::getenv("WRENFOLD_KILL_SEED");
    if (!given)
        return std::random_device{}();
    std::uint32_t seed = 0;
    const char* end = given + std::strlen(given);
    const auto [stop, error] = std::from_chars(given, end, seed);
    if (error != std::errc() || stop != end)
        return std::nullopt;
    return seed;
}

// One kill moment in each of rounds equal slices of a whole run, at a point
// of its slice drawn from seed: the kills cover the run from start to end.
std::vector<microseconds> killMoments(microseconds wholeRun, std::uint32_t seed)
{
    std::mt19937 generator(seed);
    std::uniform_real_distribution<> withinSlice(0.0, 1.0);
    std::vector<microseconds> moments;
    for (int slice = 0; slice < rounds; ++slice) {
        const double fraction = (slice + withinSlice(generator)) / rounds;
        moments.push_back(
            microseconds(static_cast<microseconds::rep>(static_cast<double>(wholeRun.count()) * fraction)));
    }
    return moments;
}

class KilledRun : public ::testing::Test {
protected:
    KilledRun()
    {
        std::string log = "Quorval match log\r\n";
        for (int index = 0; index < fileCount; ++index) {
            // Distinct content of many lengths, so that a copy tells which
            // source it is of and a short one shows.
            Source source{
                std::to_string(index) + ":" + std::string(static_cast<std::size_t>(index * 7919 % 16384), 'x'),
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
    // Temporary files that killed runs left stay, for the runs to clear.
    void resetOutput() const
    {
        fs::create_directories(output());
        for (const auto& entry : fs::directory_iterator(output())) {
            if (!entry.path().filename().string().starts_with(temporaryPrefix))
                fs::remove(entry.path());
        }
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

    // Whether a whole run, not interrupted, exited with 0.
    bool wholeRunSucceeds() const
    {
        int status = 0;
        return ::waitpid(startRun(), &status, 0) > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

    // The shortest of three timed whole runs, each over a reset output, once
    // the fixture is on the disk: kills spread over a run measured long
    // would mostly come after its end.
    microseconds measuredWholeRun() const
    {
        const int fixture = ::open(dir_.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::syncfs(fixture);
        ::close(fixture);
        microseconds shortest = microseconds::max();
        for (int run = 0; run < 3; ++run) {
            resetOutput();
            const auto started = std::chrono::steady_clock::now();
            EXPECT_TRUE(wholeRunSucceeds());
            shortest = std::min(shortest,
                                std::chrono::duration_cast<microseconds>(std::chrono::steady_clock::now() - started));
        }
        return shortest;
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
                // A kill between swapping a copy in and removing what it
                // replaced leaves that under the temporary name.
                const bool swappedOut = name.starts_with(temporaryPrefix) && content.starts_with("earlier ");
                if (!(earlier || swappedOut) || (status.st_mode & 07777) != earlierMode)
                    problems +=
                        name + " holds neither what it held before nor a whole copy (" + describeBytes(content) + ")\n";
                continue;
            }
            const Source& copied = sources_[static_cast<std::size_t>(source->second)];
            // A kill between the two steps of a replacement leaves the whole
            // copy under its temporary name.
            if (name != fileName(source->second) && !name.starts_with(temporaryPrefix))
                problems += name + " holds the copy of another file\n";
            if ((status.st_mode & 07777) != copied.mode || status.st_mtim.tv_sec != copied.modified.tv_sec ||
                status.st_mtim.tv_nsec != copied.modified.tv_nsec)
                problems += name + " is a copy without its source's mode and times\n";
        }
        return problems;
    }

    // The names in the output directory that are temporary names.
    std::vector<std::string> temporaryFiles() const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(output())) {
            if (entry.path().filename().string().starts_with(temporaryPrefix))
                names.push_back(entry.path().filename());
        }
        return names;
    }

    std::string output() const { return dir_ / "out"; }

    TemporaryDirectory dir_;
    std::vector<Source> sources_;
    std::unordered_map<std::string, int> byContent_;
};

TEST_F(KilledRun, LeavesEveryNameWithWhatItHeldOrAWholeCopy)
{
    const std::optional<std::uint32_t> seed = killSeed();
    ASSERT_TRUE(seed) << "WRENFOLD_KILL_SEED must be a number from 0 to 4294967295";
    std::printf("kill seed %u (WRENFOLD_KILL_SEED=%u repeats these kill moments)\n", *seed, *seed);
    RecordProperty("kill_seed", std::to_string(*seed));
    SCOPED_TRACE("WRENFOLD_KILL_SEED=" + std::to_string(*seed));

    resetOutput();
    ASSERT_TRUE(wholeRunSucceeds());
    ASSERT_EQ(problemsInOutput(), "");
    const microseconds wholeRun = measuredWholeRun();
    std::printf("a whole run takes %lld us\n", static_cast<long long>(wholeRun.count()));

    int killedMidRun = 0;
    int round = 0;
    for (const microseconds moment : killMoments(wholeRun, *seed)) {
        resetOutput();
        // What a user's kill and a desktop's force quit send.
        const int signal = round++ % 2 == 0 ? SIGKILL : SIGTERM;
        const pid_t child = startRun();
        std::this_thread::sleep_for(moment);
        ::kill(child, signal);
        int status = 0;
        ::waitpid(child, &status, 0);
        if (WIFSIGNALED(status))
            ++killedMidRun;
        ASSERT_EQ(problemsInOutput(), "") << "killed with signal " << signal << " after " << moment.count() << " us";
    }
    // Kills that all came too late would have tested nothing.
    EXPECT_GT(killedMidRun, rounds / 2);

    std::printf("%d of %d kills came mid-run; %zu temporary files are left before the next whole run\n", killedMidRun,
                rounds, temporaryFiles().size());
    ASSERT_TRUE(wholeRunSucceeds());
    EXPECT_EQ(problemsInOutput(), "");
    EXPECT_EQ(temporaryFiles(), std::vector<std::string>()) << "the next whole run leaves what killed runs left";
}

}  // namespace
}  // namespace wrenfold
