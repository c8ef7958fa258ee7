// The default sound output, opened through SDL2 as interleaved float stereo.
// Once open, SDL's own audio thread pulls every frame from a render function.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>

namespace wrenfold::audio {

// Fills interleaved stereo frames; runs on SDL's audio thread.
using RenderFunction = std::function<void(std::span<float> interleavedStereo)>;

// Keeps SDL's audio subsystem initialised for as long as it lives.
class SdlAudioSubsystem {
public:
    SdlAudioSubsystem();
    ~SdlAudioSubsystem();
    SdlAudioSubsystem(const SdlAudioSubsystem&) = delete;
    SdlAudioSubsystem& operator=(const SdlAudioSubsystem&) = delete;

    // Whether SDL found an audio driver it can use.
    bool ready() const { return ready_; }

private:
    bool ready_;
};

class OutputDevice {
public:
    // Opens the default output at rate Hz and starts pulling frames from
    // render; returns nullptr when no output can be opened.
    static std::unique_ptr<OutputDevice> openDefault(int rate, RenderFunction render);
    // Closes the output; the audio thread has ended when this returns.
    ~OutputDevice();
    OutputDevice(const OutputDevice&) = delete;
    OutputDevice& operator=(const OutputDevice&) = delete;

    // The rate the output runs at, in frames per second.
    int rate() const { return rate_; }

    // Keeps the audio thread out of the render function while it lives.
    class Lock {
    public:
        explicit Lock(const OutputDevice& output);
        ~Lock();
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;

    private:
        std::uint32_t device_;
    };

private:
    explicit OutputDevice(RenderFunction render);
    static void fill(void* output, std::uint8_t* stream, int bytes);

    SdlAudioSubsystem subsystem_;
    RenderFunction render_;
    std::uint32_t device_ = 0;
    int rate_ = 0;
};

}  // namespace wrenfold::audio
