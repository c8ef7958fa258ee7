// The launcher script over a stand-in application that prints where and with
// what it was started: the build directory, SDL's audio driver, the display.
#include "child_process/child_process.h"
#include "temporary_directory.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <regex>
#include <string>

namespace {

namespace fs = std::filesystem;
using wrenfold::child::Outcome;
using wrenfold::child::run;
using wrenfold::testing::TemporaryDirectory;

// A listening-ready Unix socket file at path, as a sound server leaves one.
class SocketFile {
public:
    // The socket is bound and not listened on: bind alone creates the file.
    explicit SocketFile(const fs::path& path) : fd_(socket(AF_UNIX, SOCK_STREAM, 0))
    {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // address starts zeroed and its last byte is left alone, so sun_path stays terminated. The
        // path must fit in it, or the name would be cut and the file appear elsewhere.
        std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
        // bind creates no directories, and "pulse/native" needs its pulse directory first.
        fs::create_directories(path.parent_path());
        EXPECT_EQ(bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0) << path;
    }
    // Closing leaves the file in place; the remove_all at the start of the next row clears it.
    ~SocketFile() { close(fd_); }
    SocketFile(const SocketFile&) = delete;
    SocketFile& operator=(const SocketFile&) = delete;

private:
    int fd_;
};

// Playback devices have names such as pcmC0D0p, while capture devices end in c.
bool machineHasAlsaPlayback()
{
    // With error given, a missing /dev/snd yields an empty range and so false, not an exception.
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/dev/snd", error)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with("pcmC") && name.ends_with("p"))
            return true;
    }
    return false;
}

struct LaunchCase {
    const char* name;
    const char* serverSocket;  // relative to XDG_RUNTIME_DIR, or nullptr
    const char* chosenDriver;  // SDL_AUDIODRIVER as the user set it, or nullptr
    const char* expectedDriver;
};

const LaunchCase launchCases[] = {
    {"a PulseAudio server", "pulse/native", nullptr, "unset"},
    {"a PipeWire server", "pipewire-0", nullptr, "unset"},
    {"no sound output", nullptr, nullptr, "dummy"},
    {"the user's own driver", nullptr, "disk", "disk"},
};

class LauncherTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::create_directories(buildDirectory());
        const fs::path application = buildDirectory() / "wrenfold-parser";
        // Without a colon, the - expansion prints unset only for an absent variable, not for an
        // empty one.
        std::ofstream(application) << "#!/bin/sh\n"
                                      "echo \"directory=$PWD\"\n"
                                      "echo \"driver=${SDL_AUDIODRIVER-unset}\"\n"
                                      "echo \"display=${DISPLAY-unset}\"\n";
        fs::permissions(application, fs::perms::owner_all);
    }

    fs::path buildDirectory() const { return root_ / "build"; }
    fs::path runtimeDirectory() const { return root_ / "run"; }

    // Runs the launcher, killed well before the test's own limit if it hangs.
    Outcome launch(std::map<std::string, std::optional<std::string>> environment) const
    {
        // emplace keeps an entry the caller has given, so these are defaults that a test can
        // override.
        environment.emplace("XDG_RUNTIME_DIR", runtimeDirectory().string());
        // Taken out so that the session running the tests does not leak its own servers into the
        // result.
        environment.emplace("PULSE_SERVER", std::nullopt);
        environment.emplace("WAYLAND_DISPLAY", std::nullopt);
        // Started in root_, not in the build directory, so the printed directory shows that the
        // launcher changed to it.
        return run({.arguments = {"/bin/sh", LAUNCH_SCRIPT, buildDirectory().string()},
                    .workingDirectory = root_.path(),
                    .environment = environment,
                    .timeLimit = std::chrono::seconds(20)});
    }

    TemporaryDirectory root_;
};

TEST_F(LauncherTest, PicksTheDummyDriverOnlyWithoutSoundOutput)
{
    for (const LaunchCase& row : launchCases) {
        SCOPED_TRACE(row.name);
        // Only the row with neither a socket nor a driver depends on the real machine.
        if (row.serverSocket == nullptr && row.chosenDriver == nullptr && machineHasAlsaPlayback()) {
            std::cout << "skipped \"" << row.name << "\": this machine has an ALSA playback device\n";
            continue;
        }
        // Without this the pipewire-0 file of the second row would still be there for the row
        // without sound output.
        fs::remove_all(runtimeDirectory());
        fs::create_directories(runtimeDirectory());
        std::optional<SocketFile> server;
        if (row.serverSocket != nullptr)
            server.emplace(runtimeDirectory() / row.serverSocket);
        std::map<std::string, std::optional<std::string>> environment{{"DISPLAY", ":7"}};
        environment["SDL_AUDIODRIVER"] =
            row.chosenDriver != nullptr ? std::optional<std::string>(row.chosenDriver) : std::nullopt;

        const Outcome result = launch(environment);
        EXPECT_EQ(result.exitStatus, 0) << result.standardError;
        EXPECT_EQ(result.standardOutput,
                  "directory=" + buildDirectory().string() + "\ndriver=" + row.expectedDriver + "\ndisplay=:7\n");
    }
}

TEST_F(LauncherTest, RunsUnderAVirtualDisplayWithoutOne)
{
    // launch also removes WAYLAND_DISPLAY, so no display is left; the driver is given so that the
    // machine's sound does not matter.
    const Outcome result = launch({{"DISPLAY", std::nullopt}, {"SDL_AUDIODRIVER", "dummy"}});
    EXPECT_EQ(result.exitStatus, 0) << result.standardError;
    const std::string known = "directory=" + buildDirectory().string() + "\ndriver=dummy\n";
    // Must stop here on a mismatch: with output shorter than known, the substr below would throw.
    ASSERT_EQ(result.standardOutput.substr(0, known.size()), known);
    // xvfb-run picks the first free display number.
    EXPECT_TRUE(std::regex_match(result.standardOutput.substr(known.size()), std::regex("display=:[0-9]+\n")))
        << result.standardOutput;
}

}  // namespace
