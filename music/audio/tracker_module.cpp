/*
 * Owns one libopenmpt handle from creation to destruction and pulls frames from it at a fixed
 * rate. render takes floats straight from the library, or has it produce 16-bit samples and
 * rescales them, as chosen at load. Both paths advance the same playback position, which rewind
 * resets.
 */
#include "tracker_module.h"

#include <libopenmpt/libopenmpt.h>

#include <algorithm>

namespace wrenfold::audio {

namespace {
// libopenmpt's own recommended ramping, or none at all.
constexpr int defaultRamping = -1;
constexpr int noRamping = 0;
}  // namespace

TrackerModule::TrackerModule(openmpt_module* module, int rate, MixOptions options)
    : module_(module), rate_(rate), floatMixing_(options.floatMixing)
{
}

std::unique_ptr<TrackerModule> TrackerModule::fromBytes(std::span<const std::byte> bytes, int rate, MixOptions options)
{
    // Silent logging: the application prints nothing of its own.
    openmpt_module* module =
        openmpt_module_create_from_memory2(bytes.data(), bytes.size(), &openmpt_log_func_silent, nullptr,
                                           &openmpt_error_func_ignore, nullptr, nullptr, nullptr, nullptr);
    if (module == nullptr)
        return nullptr;
    // A repeat count of 0 plays the tune once, which is what lets render come to return 0.
    openmpt_module_set_repeat_count(module, 0);
    openmpt_module_set_render_param(module, OPENMPT_MODULE_RENDER_VOLUMERAMPING_STRENGTH,
                                    options.volumeRamping ? defaultRamping : noRamping);
    // The constructor is private, so make_unique cannot reach it; from here on the destructor
    // frees the module.
    return std::unique_ptr<TrackerModule>(new TrackerModule(module, rate, options));
}

TrackerModule::~TrackerModule()
{
    openmpt_module_destroy(module_);
}

std::size_t TrackerModule::render(std::span<float> interleavedStereo)
{
    if (!floatMixing_)
        return renderSixteenBit(interleavedStereo);
    return openmpt_module_read_interleaved_float_stereo(module_, rate_, interleavedStereo.size() / 2,
                                                        interleavedStereo.data());
}

std::size_t TrackerModule::renderSixteenBit(std::span<float> interleavedStereo)
{
    std::size_t written = 0;
    while (written * 2 < interleavedStereo.size()) {
        // Counts are in frames of two samples: a span of 3000 floats is 1500 frames, read as 1024
        // and then 476, because the buffer holds 2048 samples.
        const std::size_t wanted = std::min(interleavedStereo.size() / 2 - written, sixteenBitFrames_.size() / 2);
        const std::size_t got =
            openmpt_module_read_interleaved_stereo(module_, rate_, wanted, sixteenBitFrames_.data());
        // Dividing by 32768 maps -32768 to -1.0 and 32767 to just under 1.0.
        std::transform(sixteenBitFrames_.begin(), sixteenBitFrames_.begin() + static_cast<std::ptrdiff_t>(got * 2),
                       interleavedStereo.begin() + static_cast<std::ptrdiff_t>(written * 2),
                       [](std::int16_t sample) { return static_cast<float>(sample) / 32768.0f; });
        written += got;
        if (got < wanted)
            break;
    }
    return written;
}

void TrackerModule::rewind()
{
    openmpt_module_set_position_seconds(module_, 0.0);
}

}  // namespace wrenfold::audio
