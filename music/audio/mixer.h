// The tunes loaded into the output, by channel handle, and which of them play.
// It does no locking: whoever changes it keeps the audio thread out meanwhile.
#pragma once

#include "tracker_module.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <span>

namespace wrenfold::audio {

class Mixer {
public:
    // Takes over a tune, stopped; returns its channel handle, never 0.
    std::uint32_t add(std::unique_ptr<TrackerModule> tune);

    // Lets a tune play on from where it is, or from its start when restart is
    // set; returns false for an unknown handle.
    bool play(std::uint32_t handle, bool restart);

    // Stops a tune where it is; returns false for an unknown handle.
    bool stop(std::uint32_t handle);

    // Writes the sum of the playing tunes into interleaved stereo, silence
    // where none plays. A tune that reaches its end stops by itself.
    void render(std::span<float> interleavedStereo);

private:
    struct Channel {
        std::unique_ptr<TrackerModule> tune;
        bool playing = false;
    };

    void mixIn(Channel& channel, std::span<float> interleavedStereo);

    std::map<std::uint32_t, Channel> channels_;
    std::uint32_t nextHandle_ = 1;
    std::array<float, 2048> tuneFrames_{};
};

}  // namespace wrenfold::audio
