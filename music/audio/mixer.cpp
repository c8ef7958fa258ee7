/*
 * Keeps tunes in a map by handle and adds the playing ones together, chunk by chunk, through one
 * shared scratch buffer. play and stop flip a flag that render reads on its next call; play may
 * also rewind first. Nothing here removes a channel, so a handle stays valid as long as the mixer.
 */
#include "mixer.h"

#include <algorithm>
#include <functional>
#include <utility>

namespace wrenfold::audio {

std::uint32_t Mixer::add(std::unique_ptr<TrackerModule> tune)
{
    const std::uint32_t handle = nextHandle_++;
    channels_[handle].tune = std::move(tune);
    return handle;
}

bool Mixer::play(std::uint32_t handle, bool restart)
{
    const auto found = channels_.find(handle);
    if (found == channels_.end())
        return false;
    if (restart)
        found->second.tune->rewind();
    found->second.playing = true;
    return true;
}

bool Mixer::stop(std::uint32_t handle)
{
    const auto found = channels_.find(handle);
    if (found == channels_.end())
        return false;
    found->second.playing = false;
    return true;
}

void Mixer::render(std::span<float> interleavedStereo)
{
    std::fill(interleavedStereo.begin(), interleavedStereo.end(), 0.0f);
    for (auto& [handle, channel] : channels_) {
        if (channel.playing)
            mixIn(channel, interleavedStereo);
    }
}

void Mixer::mixIn(Channel& channel, std::span<float> interleavedStereo)
{
    while (!interleavedStereo.empty()) {
        const std::span<float> chunk(tuneFrames_.data(), std::min(interleavedStereo.size(), tuneFrames_.size()));
        const std::size_t frames = channel.tune->render(chunk);
        // Zero frames marks the end, while a short chunk just loops again for the rest. The span
        // must hold whole frames: a single leftover float would ask for 0 frames and stop the
        // tune.
        if (frames == 0) {
            channel.playing = false;
            return;
        }
        const std::size_t samples = frames * 2;
        std::transform(chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(samples), interleavedStereo.begin(),
                       interleavedStereo.begin(), std::plus<>());
        interleavedStereo = interleavedStereo.subspan(samples);
    }
}

}  // namespace wrenfold::audio
