// The library's four entry points over one SDL output and its mixer.
#include "music/audio/bass_functions.h"

#include "file_range.h"
#include "mixer.h"
#include "output_device.h"
#include "tracker_module.h"

#include <filesystem>
#include <memory>
#include <string>

namespace {

using wrenfold::audio::Mixer;
using wrenfold::audio::OutputDevice;

constexpr int defaultDevice = -1;

struct Output {
    Mixer mixer;
    // Declared after the mixer so that it closes first: the audio thread is
    // gone before the tunes it renders are.
    std::unique_ptr<OutputDevice> device;
};

// Every entry point is called from the caller's one thread. The audio thread
// renders under SDL's device lock, which each of them takes to touch the mixer.
std::unique_ptr<Output> output;

std::filesystem::path fileName(const void* file, bool unicode)
{
    if (unicode)
        return std::filesystem::path(std::u16string(static_cast<const char16_t*>(file)));
    return std::filesystem::path(std::string(static_cast<const char*>(file)));
}

// A C caller cannot catch: whatever is thrown (a name that is not valid
// UTF-16, memory running out) ends as the entry point's failure value.
template <typename Result, typename Body>
Result failureOnException(Result failure, Body body) noexcept
{
    try {
        return body();
    } catch (...) {
        return failure;
    }
}

int init(int device, uint32_t freq)
{
    // One output, opened once: SDL needs neither a window nor a class identifier.
    if (device != defaultDevice || output)
        return 0;
    auto opened = std::make_unique<Output>();
    opened->device = OutputDevice::openDefault(
        static_cast<int>(freq), [mixer = &opened->mixer](std::span<float> frames) { mixer->render(frames); });
    if (!opened->device)
        return 0;
    output = std::move(opened);
    return 1;
}

uint32_t musicLoad(int mem, const void* file, uint64_t offset, uint32_t length, uint32_t flags)
{
    // Tunes come from files only and render at the output's own rate.
    if (!output || mem != 0 || file == nullptr)
        return 0;
    const auto bytes = wrenfold::audio::readFileRange(fileName(file, (flags & BASS_UNICODE) != 0), offset, length);
    if (!bytes)
        return 0;
    auto tune = wrenfold::audio::TrackerModule::fromBytes(
        *bytes, output->device->rate(),
        {.volumeRamping = (flags & BASS_MUSIC_RAMP) != 0, .floatMixing = (flags & BASS_SAMPLE_FLOAT) != 0});
    if (!tune)
        return 0;
    const OutputDevice::Lock lock(*output->device);
    return output->mixer.add(std::move(tune));
}

}  // namespace

int BASS_Init(int device, uint32_t freq, uint32_t /*flags*/, uintptr_t /*window*/, const void* /*clsid*/)
{
    return failureOnException(0, [&] { return init(device, freq); });
}

uint32_t BASS_MusicLoad(int mem, const void* file, uint64_t offset, uint32_t length, uint32_t flags, uint32_t /*freq*/)
{
    return failureOnException(uint32_t{0}, [&] { return musicLoad(mem, file, offset, length, flags); });
}

int BASS_ChannelPlay(uint32_t handle, int restart)
{
    return failureOnException(0, [&] {
        if (!output)
            return 0;
        const OutputDevice::Lock lock(*output->device);
        return output->mixer.play(handle, restart != 0) ? 1 : 0;
    });
}

int BASS_ChannelStop(uint32_t handle)
{
    return failureOnException(0, [&] {
        if (!output)
            return 0;
        const OutputDevice::Lock lock(*output->device);
        return output->mixer.stop(handle) ? 1 : 0;
    });
}
