// One tracker module loaded through libopenmpt and rendered as float stereo,
// once from its start to its end: it never loops.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

struct openmpt_module;

namespace wrenfold::audio {

// How the module is mixed.
struct MixOptions {
    bool volumeRamping = true;  // soften note starts and ends instead of clicking
    bool floatMixing = true;    // keep full float precision instead of 16-bit steps
};

class TrackerModule {
public:
    // Reads a module of any format libopenmpt knows, to be rendered at rate Hz;
    // returns nullptr when the bytes are no such module.
    static std::unique_ptr<TrackerModule> fromBytes(std::span<const std::byte> bytes, int rate, MixOptions options);
    ~TrackerModule();
    TrackerModule(const TrackerModule&) = delete;
    TrackerModule& operator=(const TrackerModule&) = delete;

    // Renders the next frames into interleaved stereo; returns how many frames
    // it wrote, fewer than asked only at the end and 0 once the tune is over.
    std::size_t render(std::span<float> interleavedStereo);

    // Goes back to the start of the tune.
    void rewind();

private:
    TrackerModule(openmpt_module* module, int rate, MixOptions options);
    std::size_t renderSixteenBit(std::span<float> interleavedStereo);

    openmpt_module* module_;
    int rate_;
    bool floatMixing_;
    std::array<std::int16_t, 2048> sixteenBitFrames_{};
};

}  // namespace wrenfold::audio
