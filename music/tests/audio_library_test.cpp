// The audio library itself, called directly and heard through SDL's disk
// driver: loading from files, channel handles, playing once, and its flags.
#include "music/audio/bass_functions.h"

#include "disk_output.h"
#include "temporary_directory.h"
#include "tracker_fixture.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;
using wrenfold::testing::TemporaryDirectory;

constexpr uint32_t tuneFlags = BASS_MUSIC_POSRESET | BASS_MUSIC_FT2MOD | BASS_MUSIC_RAMP | BASS_SAMPLE_FLOAT;

// One output for the whole program: it is opened once, as by the application.
class AudioLibraryTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        directory = std::make_unique<TemporaryDirectory>();
        diskFile = *directory / "output.raw";
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", diskFile.c_str(), 1);
        ASSERT_NE(BASS_Init(-1, 44100, 0, 0, nullptr), 0);
    }

    static void TearDownTestSuite() { directory.reset(); }

    // A tune in the test directory, by its 8-bit name.
    static uint32_t loadModule(const std::string& name, int orders, uint32_t flags)
    {
        const fs::path path = *directory / name;
        writeFile(path, squareWaveModule(orders));
        return BASS_MusicLoad(0, path.c_str(), 0, 0, flags, 0);
    }

    // Plays a channel until seconds of output have been written, and returns
    // what was written meanwhile.
    static std::vector<float> listen(uint32_t handle, int restart, double seconds)
    {
        const std::uintmax_t from = writtenBytes(diskFile);
        EXPECT_NE(BASS_ChannelPlay(handle, restart), 0);
        const auto to = from + static_cast<std::uintmax_t>(seconds * bytesPerSecond);
        EXPECT_TRUE(waitForBytes(diskFile, to));
        return samplesBetween(diskFile, from, to);
    }

    static std::unique_ptr<TemporaryDirectory> directory;
    static fs::path diskFile;
};

std::unique_ptr<TemporaryDirectory> AudioLibraryTest::directory;
fs::path AudioLibraryTest::diskFile;

// How a file is named and read in one load.
struct LoadCase {
    const char* name;
    bool unicode;
    std::uint64_t offset;
    std::uint32_t length;
    bool loads;
};

// The module sits at this offset in "framed.bin", with other bytes after it.
constexpr std::uint64_t frameBytes = 1000;

const LoadCase loadCases[] = {
    {"quorvale.mod", true, 0, 0, true},
    {"quorvale.mod", false, 0, 0, true},
    {"framed.bin", true, frameBytes, static_cast<std::uint32_t>(squareWaveModule(1).size()), true},
    {"framed.bin", true, 0, 0, false},
    {"framed.bin", true, frameBytes, 600, false},
    {"framed.bin", true, 1u << 20, 0, false},
    {"missing.mod", true, 0, 0, false},
    {"text.mod", true, 0, 0, false},
    {"directory.mod", true, 0, 0, false},
};

TEST_F(AudioLibraryTest, LeavesTheSignalsThatEndTheProgramAlone)
{
    for (int signal : {SIGINT, SIGTERM}) {
        struct sigaction action {};
        ASSERT_EQ(sigaction(signal, nullptr, &action), 0);
        EXPECT_EQ(action.sa_handler, SIG_DFL) << strsignal(signal);
    }
}

TEST_F(AudioLibraryTest, NamesItsStreamAfterTheApplicationWithItsIcon)
{
    // What SDL hands the sound server: the client's and the stream's names.
    for (const char* hint : {SDL_HINT_APP_NAME, SDL_HINT_AUDIO_DEVICE_APP_NAME, SDL_HINT_AUDIO_DEVICE_STREAM_NAME}) {
        const char* value = SDL_GetHint(hint);
        ASSERT_NE(value, nullptr) << hint;
        EXPECT_STREQ(value, "Wrenfold Match.log parser") << hint;
    }
    // What the sound servers' client libraries take the icon from.
    const char* pulseIcon = std::getenv("PULSE_PROP_application.icon_name");
    ASSERT_NE(pulseIcon, nullptr);
    EXPECT_STREQ(pulseIcon, "wrenfold-parser");
    const char* pipeWireProperties = std::getenv("PIPEWIRE_PROPS");
    ASSERT_NE(pipeWireProperties, nullptr);
    EXPECT_STREQ(pipeWireProperties, R"({ application.icon-name = "wrenfold-parser" })");
}

TEST_F(AudioLibraryTest, LoadsAModuleFromTheNamedStretchOfAFileAndNothingElse)
{
    const std::vector<std::byte> module = squareWaveModule(1);
    writeFile(*directory / "quorvale.mod", module);
    // Frame bytes, the module, 500 trailing bytes, laid out in place: appending
    // a range to a full vector trips GCC 12's -Warray-bounds at -O2.
    std::vector<std::byte> framed(frameBytes + module.size() + 500, std::byte{0x33});
    std::fill_n(framed.begin(), frameBytes, std::byte{0x5A});
    std::ranges::copy(module, framed.begin() + frameBytes);
    writeFile(*directory / "framed.bin", framed);
    writeNotAModule(*directory / "text.mod");
    fs::create_directory(*directory / "directory.mod");

    for (const LoadCase& row : loadCases) {
        const fs::path path = *directory / row.name;
        SCOPED_TRACE(std::string(row.name) + (row.unicode ? " by UTF-16 name" : " by 8-bit name") + " at offset " +
                     std::to_string(row.offset) + " length " + std::to_string(row.length));
        const std::u16string utf16 = path.u16string();
        const void* name = row.unicode ? static_cast<const void*>(utf16.c_str()) : path.c_str();
        const uint32_t handle =
            BASS_MusicLoad(0, name, row.offset, row.length, tuneFlags | (row.unicode ? BASS_UNICODE : 0), 0);
        EXPECT_EQ(handle != 0, row.loads) << "handle " << handle;
    }
}

TEST_F(AudioLibraryTest, HandlesAreDistinctAndUnknownOnesAreRefused)
{
    const uint32_t first = loadModule("first.mod", 1, tuneFlags);
    const uint32_t second = loadModule("second.mod", 1, tuneFlags);
    ASSERT_NE(first, 0u);
    ASSERT_NE(second, 0u);
    EXPECT_NE(first, second);
    for (uint32_t unknown : {0u, second + 1000}) {
        EXPECT_EQ(BASS_ChannelPlay(unknown, 0), 0) << unknown;
        EXPECT_EQ(BASS_ChannelStop(unknown), 0) << unknown;
    }
    EXPECT_NE(BASS_ChannelStop(first), 0) << "stopping a tune that never played";
    EXPECT_NE(BASS_ChannelPlay(first, 0), 0);
    EXPECT_NE(BASS_ChannelStop(first), 0);
}

TEST_F(AudioLibraryTest, PlaysOnceToItsEndAndAgainOnlyFromTheStart)
{
    const uint32_t handle = loadModule("once.mod", 1, tuneFlags);
    ASSERT_NE(handle, 0u);

    // Three times the tune's length: a loop would still sound at the end.
    const std::vector<float> first = listen(handle, 0, 3 * secondsPerOrder + 0.5);
    ASSERT_FALSE(first.empty());
    EXPECT_TRUE(std::all_of(first.begin(), first.end(), [](float s) { return std::isfinite(s); }));
    EXPECT_GT(peak(first), 0.05f);
    const std::size_t lastHalfSecond = static_cast<std::size_t>(0.5 * bytesPerSecond / sizeof(float));
    EXPECT_EQ(peak(std::span(first).last(lastHalfSecond)), 0.0f) << "still sounding after its end";

    EXPECT_EQ(peak(listen(handle, 0, 0.3)), 0.0f) << "playing on from the end";
    EXPECT_GT(peak(listen(handle, 1, 0.3)), 0.05f) << "restarting from the start";
    EXPECT_NE(BASS_ChannelStop(handle), 0);
}

TEST_F(AudioLibraryTest, StopsAtOnce)
{
    const uint32_t handle = loadModule("long.mod", 32, tuneFlags);
    ASSERT_NE(handle, 0u);
    EXPECT_GT(peak(listen(handle, 0, 0.3)), 0.05f);
    ASSERT_NE(BASS_ChannelStop(handle), 0);
    const std::uintmax_t stoppedAt = writtenBytes(diskFile) + bytesInFlight;
    ASSERT_TRUE(waitForBytes(diskFile, stoppedAt + bytesPerSecond / 4));
    EXPECT_EQ(peak(samplesBetween(diskFile, stoppedAt, stoppedAt + bytesPerSecond / 4)), 0.0f);
}

struct MixingCase {
    const char* name;
    uint32_t flags;
    bool offSixteenBitSteps;
};

const MixingCase mixingCases[] = {
    {"float mixing", tuneFlags, true},
    {"16-bit mixing", tuneFlags & ~0x100u, false},
};

TEST_F(AudioLibraryTest, FloatMixingKeepsPrecisionBelowSixteenBits)
{
    for (const MixingCase& row : mixingCases) {
        SCOPED_TRACE(row.name);
        const uint32_t handle = loadModule(std::string(row.name) + ".mod", 32, row.flags);
        ASSERT_NE(handle, 0u);
        const std::vector<float> samples = listen(handle, 0, 0.3);
        ASSERT_NE(BASS_ChannelStop(handle), 0);
        EXPECT_GT(peak(samples), 0.05f);
        const bool offSteps = std::any_of(samples.begin(), samples.end(), [](float s) {
            const float steps = s * 32768.0f;
            return steps != std::round(steps);
        });
        EXPECT_EQ(offSteps, row.offSixteenBitSteps);
        // Let what was rendered before the stop reach the file.
        waitForBytes(diskFile, writtenBytes(diskFile) + bytesInFlight);
    }
}

}  // namespace

// A C caller cannot catch an exception: a name whose UTF-16 cannot be turned
// into a file name is a failed load, not the end of the program.
TEST_F(AudioLibraryTest, NameThatIsNotValidUtf16FailsToLoad)
{
    const struct {
        const char* name;
        std::u16string fileName;
    } rows[] = {
        {"lone high surrogate", u"tune\xD800.mod"},
        {"lone low surrogate", u"\xDC00tune.mod"},
        {"high surrogate at the end", u"tune.mod\xDBFF"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(BASS_MusicLoad(0, row.fileName.c_str(), 0, 0, tuneFlags | BASS_UNICODE, 0), 0u) << row.name;
}
