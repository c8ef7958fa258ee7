#include "output_device.h"

#include <SDL.h>

#include <utility>

namespace wrenfold::audio {

namespace {
// About 23 ms at 44100 Hz: short enough that a stop is heard at once.
constexpr Uint16 framesPerBuffer = 1024;
}  // namespace

namespace {
// Audio brings up SDL's event subsystem, which would otherwise take SIGINT and
// SIGTERM for SDL events nobody reads: the program could no longer be ended.
bool initialiseAudio()
{
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    return SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
}
}  // namespace

SdlAudioSubsystem::SdlAudioSubsystem() : ready_(initialiseAudio())
{
}

SdlAudioSubsystem::~SdlAudioSubsystem()
{
    if (ready_)
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

OutputDevice::OutputDevice(RenderFunction render) : render_(std::move(render))
{
}

std::unique_ptr<OutputDevice> OutputDevice::openDefault(int rate, RenderFunction render)
{
    std::unique_ptr<OutputDevice> output(new OutputDevice(std::move(render)));
    if (!output->subsystem_.ready())
        return nullptr;
    SDL_AudioSpec wanted{};
    wanted.freq = rate;
    wanted.format = AUDIO_F32SYS;
    wanted.channels = 2;
    wanted.samples = framesPerBuffer;
    wanted.callback = &OutputDevice::fill;
    wanted.userdata = output.get();
    SDL_AudioSpec obtained{};
    // No changes allowed: SDL converts to whatever the hardware takes.
    output->device_ = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
    if (output->device_ == 0)
        return nullptr;
    output->rate_ = obtained.freq;
    SDL_PauseAudioDevice(output->device_, 0);
    return output;
}

OutputDevice::~OutputDevice()
{
    if (device_ != 0)
        SDL_CloseAudioDevice(device_);
}

void OutputDevice::fill(void* output, std::uint8_t* stream, int bytes)
{
    auto* self = static_cast<OutputDevice*>(output);
    self->render_(std::span<float>(reinterpret_cast<float*>(stream), static_cast<std::size_t>(bytes) / sizeof(float)));
}

OutputDevice::Lock::Lock(const OutputDevice& output) : device_(output.device_)
{
    SDL_LockAudioDevice(device_);
}

OutputDevice::Lock::~Lock()
{
    SDL_UnlockAudioDevice(device_);
}

}  // namespace wrenfold::audio
