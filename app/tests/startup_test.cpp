// The application's start-up as a child process, with the audio library, the
// tune and the sound output each present or not.
#include "child_process/child_process.h"
#include "disk_output.h"
#include "temporary_directory.h"
#include "tracker_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <regex>
#include <string>

namespace {

namespace fs = std::filesystem;
using wrenfold::child::Outcome;
using wrenfold::child::run;
using wrenfold::testing::TemporaryDirectory;

// Where the copy of the audio library goes. The start-up must find it in the first two places. In
// the third it must fail with an error box, because a library lying in the working directory is
// not to be picked up.
enum class LibraryPlace { BesideProgram, InstalledLayout, OnlyInWorkingDirectory };
enum class Tune { Generated, Module, None, NotAModule };

// A program directory holding a copy of the start-up program and, as asked,
// of the audio library; and a working directory holding the tune: the one the
// build composes, a small module of the test's own, none, or a text.
class Installation {
public:
    Installation(LibraryPlace library, Tune tune)
    {
        const fs::path programDirectory = root_ / "bin";
        fs::create_directories(programDirectory);
        fs::create_directories(workingDirectory());
        // Qt warns on standard error when it has no runtime directory.
        fs::create_directories(runtimeDirectory());
        // Qt also warns when others may enter the runtime directory, and one case below demands an
        // empty standard error.
        fs::permissions(runtimeDirectory(), fs::perms::owner_all);
        program_ = programDirectory / "startup-child";
        // The copy gives the program a directory of its own, so a library found beside it is one
        // that this constructor put there.
        fs::copy_file(STARTUP_CHILD_PATH, program_);
        const fs::path audioLibrary = AUDIO_LIBRARY_PATH;
        fs::path libraryDirectory = programDirectory;
        if (library == LibraryPlace::InstalledLayout)
            libraryDirectory = programDirectory / AUDIO_INSTALLED_DIR;
        else if (library == LibraryPlace::OnlyInWorkingDirectory)
            libraryDirectory = workingDirectory();
        // Needed for the installed layout; the other two directories exist already and stay as
        // they are.
        fs::create_directories(libraryDirectory);
        fs::copy_file(audioLibrary, libraryDirectory / audioLibrary.filename());

        const fs::path tuneFile = workingDirectory() / "quorvale.mod";
        // Tune::None matches no branch here and leaves the working directory without a tune file.
        if (tune == Tune::Generated)
            fs::copy_file(GENERATED_TUNE_PATH, tuneFile);
        else if (tune == Tune::Module)
            writeFile(tuneFile, squareWaveModule(32));
        else if (tune == Tune::NotAModule)
            writeNotAModule(tuneFile);
    }

    fs::path workingDirectory() const { return root_ / "work"; }
    fs::path runtimeDirectory() const { return root_ / "run"; }

    // Starts the program in the working directory with SDL's audio driver set;
    // one that hangs is killed well before the test's own limit.
    Outcome start(const std::string& audioDriver, const fs::path& diskFile = {}) const
    {
        // Stays without a value when no disk file is asked for. The cases in the table rely on the
        // child then closing its window at once, since their expected output has no "closing at
        // byte" line.
        std::optional<std::string> disk;
        if (!diskFile.empty())
            disk = diskFile.string();
        return run({.arguments = {program_.string()},
                    .workingDirectory = workingDirectory(),
                    .environment = {{"SDL_AUDIODRIVER", audioDriver},
                                    {"SDL_DISKAUDIOFILE", disk},
                                    {"XDG_RUNTIME_DIR", runtimeDirectory().string()}},
                    .timeLimit = std::chrono::seconds(20)});
    }

private:
    TemporaryDirectory root_;
    fs::path program_;
};

struct StartupCase {
    const char* name;
    LibraryPlace library;
    Tune tune;
    const char* audioDriver;
    int exitStatus;
    const char* output;           // a regular expression for all of standard output
    bool nothingOnStandardError;  // the window, once shown, lets Qt's platform speak
};

const StartupCase startupCases[] = {
    {"the tune beside a library next to the program", LibraryPlace::BesideProgram, Tune::Module, "dummy", 0,
     "shown, items 1, selected 0\n", false},
    {"the library where the install puts it", LibraryPlace::InstalledLayout, Tune::Module, "dummy", 0,
     "shown, items 1, selected 0\n", false},
    {"no tune in the working directory", LibraryPlace::BesideProgram, Tune::None, "dummy", 0,
     "shown, items 0, selected -1\n", false},
    {"a tune file that is no module", LibraryPlace::BesideProgram, Tune::NotAModule, "dummy", 0,
     "shown, items 0, selected -1\n", false},
    {"the library only in the working directory", LibraryPlace::OnlyInWorkingDirectory, Tune::Module, "dummy", 0,
     "error box: The audio library could not be loaded, so there is no music:\n"
     "/.*/bin/libwrenfold-audio\\.so: cannot open shared object file: No such file or directory\n"
     "/.*/libwrenfold-audio\\.so: cannot open shared object file: No such file or directory\n"
     "shown, items 0, selected -1\n",
     false},
    {"no audio output", LibraryPlace::BesideProgram, Tune::Module, "nonexistent-driver", EXIT_FAILURE, "", true},
};

// Each row gets a fresh installation, so no library or tune is left over from the row before.
TEST(MusicStartup, EachCaseOpensTheWindowAsItShouldOrEndsSilently)
{
    for (const StartupCase& row : startupCases) {
        SCOPED_TRACE(row.name);
        const Installation installation(row.library, row.tune);
        const Outcome result = installation.start(row.audioDriver);
        // A child ended by a signal has no exit status, which compares unequal to any number and
        // fails the row.
        EXPECT_EQ(result.exitStatus, row.exitStatus);
        // The match must cover the whole output, so an unexpected error box fails the row as
        // surely as a missing line does.
        EXPECT_TRUE(std::regex_match(result.standardOutput, std::regex(row.output))) << result.standardOutput;
        if (row.nothingOnStandardError) {
            EXPECT_EQ(result.standardError, "");
        }
    }
}

// The child prints the size of the disk driver's file at the moment it closes the window. That
// figure splits the file into a part that must hold sound and a part that must be silent.
TEST(MusicStartup, TheTuneIsHeardFromTheStartUntilTheWindowCloses)
{
    const Installation installation(LibraryPlace::BesideProgram, Tune::Generated);
    const fs::path diskFile = installation.workingDirectory() / "output.raw";
    const Outcome result = installation.start("disk", diskFile);
    ASSERT_EQ(result.exitStatus, 0) << result.standardError;

    std::smatch closing;
    ASSERT_TRUE(std::regex_search(result.standardOutput, closing, std::regex("closing at byte ([0-9]+)\n")))
        << result.standardOutput;
    const std::uintmax_t closedAt = std::stoull(closing[1]);

    const std::vector<float> beforeClose = samplesBetween(diskFile, 0, closedAt);
    // The child waits for this much output before it closes, so a shorter part means that the wait
    // or the audio output failed.
    EXPECT_GE(beforeClose.size() * sizeof(float), bytesPerSecond / 2);
    // Checked apart from the peak, because a NaN compares false with everything and could slip
    // through a search for the largest sample.
    EXPECT_TRUE(std::all_of(beforeClose.begin(), beforeClose.end(), [](float s) { return std::isfinite(s); }));
    EXPECT_GT(peak(beforeClose), 0.05f);

    // Sound mixed before the close may still reach the file shortly after it, so the first
    // bytesInFlight bytes are left out of the judgement.
    const std::vector<float> afterClose = samplesBetween(diskFile, closedAt + bytesInFlight, writtenBytes(diskFile));
    // Without this check an empty range could pass for silence. The child waits for just this
    // quarter second beyond the bytes in flight.
    EXPECT_GE(afterClose.size() * sizeof(float), bytesPerSecond / 4);
    EXPECT_EQ(peak(afterClose), 0.0f);
}

}  // namespace
