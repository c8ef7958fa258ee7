#include "output_device.h"

#include <SDL.h>

#include <cstdlib>
#include <utility>

namespace wrenfold::audio {

namespace {
// About 23 ms at 44100 Hz: short enough that a stop is heard at once.
constexpr Uint16 framesPerBuffer = 1024;
// As the menu entry names the application and its icon.
constexpr const char* applicationName = "Wrenfold Match.log parser";
constexpr const char* applicationIconName = "wrenfold-parser";
constexpr const char* pipeWireProperties = "{ application.icon-name = \"wrenfold-parser\" }";
}  // namespace

namespace {
// The desktop's sound settings show the stream by the application's name and
// icon, as its menu entry does; SDL would name it "Audio Stream" of the
// program's file name. A hint or property the user has set is kept.
void nameTheStream()
{
    SDL_SetHint(SDL_HINT_APP_NAME, applicationName);
    SDL_SetHint(SDL_HINT_AUDIO_DEVICE_APP_NAME, applicationName);
    SDL_SetHint(SDL_HINT_AUDIO_DEVICE_STREAM_NAME, applicationName);
    // SDL passes no icon on; the sound servers' client libraries read one
    // from the environment: PulseAudio (also PipeWire's PulseAudio server)
    // for the client, PipeWire for a stream of its own.
    setenv("PULSE_PROP_application.icon_name", applicationIconName, 0);
    setenv("PIPEWIRE_PROPS", pipeWireProperties, 0);
}

// Audio brings up SDL's event subsystem, which would otherwise take SIGINT and
// SIGTERM for SDL events nobody reads: the program could no longer be ended.
bool initialiseAudio()
{
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    nameTheStream();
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
