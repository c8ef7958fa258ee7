#include "synth.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numbers>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace tunegen {
namespace {

using Signal = std::vector<double>;

constexpr double twoPi = 2.0 * std::numbers::pi;

// White noise from a fixed seed, so that every build writes the same file.
class Noise {
public:
    double next()
    {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return state_ / 2147483648.0 - 1.0;
    }

private:
    std::uint32_t state_ = 0x2545F491u;
};

// One-pole low-pass filter; `cutoff` in Hz at sample rate `rate`.
class LowPass {
public:
    LowPass(double cutoff, double rate) : coefficient_(1.0 - std::exp(-twoPi * cutoff / rate)) {}

    double next(double input)
    {
        state_ += coefficient_ * (input - state_);
        return state_;
    }

private:
    double coefficient_;
    double state_ = 0.0;
};

double decay(double seconds, double timeConstant)
{
    return std::exp(-seconds / timeConstant);
}

// Rises linearly over `seconds` so that no sound starts with a click.
double attack(double seconds, double attackSeconds)
{
    return std::min(1.0, seconds / attackSeconds);
}

// Harmonic k + 1 of a cycle at `phase` weighted by weights[k]; overtones
// are scaled by `brightness` so that a sound can mellow as it decays.
double harmonics(std::span<const double> weights, double phase, double brightness)
{
    double sum = 0.0;
    for (std::size_t k = 0; k < weights.size(); ++k) {
        const double weight = k == 0 ? weights[k] : weights[k] * brightness;
        sum += weight * std::sin(phase * static_cast<double>(k + 1));
    }
    return sum;
}

// Ramps the last `fraction` of `signal` down to silence so that it ends without a click.
void fadeTail(Signal& signal, double fraction)
{
    const auto rampLength = static_cast<std::size_t>(static_cast<double>(signal.size()) * fraction);
    for (std::size_t i = 0; i < rampLength; ++i) {
        signal[signal.size() - 1 - i] *= static_cast<double>(i) / static_cast<double>(rampLength);
    }
}

// `signal` scaled to the full 8-bit range behind the two silent bytes that
// players repeat once a sample without a loop has ended.
std::vector<std::int8_t> toPcm(const Signal& signal)
{
    double peak = 0.0;
    for (double value : signal) {
        peak = std::max(peak, std::abs(value));
    }
    std::vector<std::int8_t> pcm(2, 0);
    for (double value : signal) {
        pcm.push_back(static_cast<std::int8_t>(std::lround(value / peak * 127.0)));
    }
    if (pcm.size() % 2 != 0) {
        pcm.push_back(0);
    }
    return pcm;
}

Sample oneShot(std::string name, const Signal& signal, std::uint8_t volume)
{
    return Sample{.name = std::move(name), .data = toPcm(signal), .volume = volume};
}

// A melodic tone: whole cycles of one waveform under level and brightness
// envelopes that run in seconds heard at C-2.
struct ToneShape {
    std::size_t cycleFrames;
    std::size_t cycles;
    std::span<const double> harmonicWeights;
    double attackSeconds;
    double (*level)(double seconds);
    double (*brightness)(double seconds);
};

Signal synthesiseTone(const ToneShape& shape)
{
    const double rate = playbackRate(Note::C2);
    const std::size_t length = shape.cycleFrames * shape.cycles;
    const std::size_t sustainStart = length - shape.cycleFrames;
    Signal signal(length);
    for (std::size_t frame = 0; frame < length; ++frame) {
        // Frozen over the last cycle so that the loop repeats it seamlessly.
        const double seconds = static_cast<double>(std::min(frame, sustainStart)) / rate;
        const double phase =
            twoPi * static_cast<double>(frame % shape.cycleFrames) / static_cast<double>(shape.cycleFrames);
        signal[frame] = attack(static_cast<double>(frame) / rate, shape.attackSeconds) * shape.level(seconds) *
                        harmonics(shape.harmonicWeights, phase, shape.brightness(seconds));
    }
    return signal;
}

// The tone with its final cycle repeating as the sustain.
Sample sustained(std::string name, const ToneShape& shape, std::uint8_t volume)
{
    Sample sample = oneShot(std::move(name), synthesiseTone(shape), volume);
    sample.loopLength = shape.cycleFrames;
    sample.loopStart = sample.data.size() - shape.cycleFrames;
    return sample;
}

// Frame count of `seconds` at `rate`, rounded up to the even length samples need.
std::size_t framesFor(double seconds, double rate)
{
    const auto frames = static_cast<std::size_t>(std::ceil(seconds * rate));
    return frames + frames % 2;
}

}  // namespace

Sample leadSample()
{
    static constexpr double weights[] = {1.0, 0.30, 0.15, 0.06};
    const ToneShape shape{
        .cycleFrames = 32,
        .cycles = 128,
        .harmonicWeights = weights,
        .attackSeconds = 0.006,
        .level = [](double t) { return 0.5 + 0.5 * decay(t, 0.18); },
        .brightness = [](double t) { return 0.35 + 0.65 * decay(t, 0.08); },
    };
    return sustained("lead", shape, 44);
}

Sample keysSample()
{
    static constexpr double weights[] = {1.0, 0.25, 0.10};
    const ToneShape shape{
        .cycleFrames = 64,
        .cycles = 200,
        .harmonicWeights = weights,
        .attackSeconds = 0.003,
        .level = [](double t) { return decay(t, 0.40); },
        .brightness = [](double t) { return decay(t, 0.15); },
    };
    Signal signal = synthesiseTone(shape);
    fadeTail(signal, 0.1);
    return oneShot("keys", signal, 24);
}

Sample bassSample()
{
    static constexpr double weights[] = {1.0, 0.50, 0.30, 0.15, 0.08};
    const ToneShape shape{
        .cycleFrames = 128,
        .cycles = 24,
        .harmonicWeights = weights,
        .attackSeconds = 0.004,
        .level = [](double t) { return 0.6 + 0.4 * decay(t, 0.12); },
        .brightness = [](double t) { return 0.2 + 0.8 * decay(t, 0.06); },
    };
    return sustained("bass", shape, 38);
}

Sample kickSample(Note playedAt)
{
    const double rate = playbackRate(playedAt);
    Signal signal(framesFor(0.32, rate));
    Noise noise;
    double phase = 0.0;
    for (std::size_t frame = 0; frame < signal.size(); ++frame) {
        const double t = static_cast<double>(frame) / rate;
        const double pitch = 48.0 + 110.0 * decay(t, 0.03);
        const double click = 0.25 * noise.next() * decay(t, 0.002);
        signal[frame] = std::sin(phase) * decay(t, 0.11) + click;
        phase += twoPi * pitch / rate;
    }
    fadeTail(signal, 0.2);
    return oneShot("kick", signal, 58);
}

Sample snareSample(Note playedAt)
{
    const double rate = playbackRate(playedAt);
    Signal signal(framesFor(0.20, rate));
    Noise noise;
    LowPass upperBand(5000.0, rate);
    LowPass lowerBand(400.0, rate);
    for (std::size_t frame = 0; frame < signal.size(); ++frame) {
        const double t = static_cast<double>(frame) / rate;
        const double white = noise.next();
        const double band = upperBand.next(white) - lowerBand.next(white);
        const double body = 0.45 * std::sin(twoPi * 185.0 * t) * decay(t, 0.035);
        signal[frame] = attack(t, 0.001) * (body + 1.6 * band * decay(t, 0.06));
    }
    fadeTail(signal, 0.2);
    return oneShot("snare", signal, 38);
}

Sample hatSample(Note playedAt)
{
    const double rate = playbackRate(playedAt);
    Signal signal(framesFor(0.07, rate));
    Noise noise;
    LowPass body(7000.0, rate);
    for (std::size_t frame = 0; frame < signal.size(); ++frame) {
        const double t = static_cast<double>(frame) / rate;
        const double white = noise.next();
        const double hiss = white - body.next(white);
        signal[frame] = attack(t, 0.0005) * hiss * decay(t, 0.018);
    }
    fadeTail(signal, 0.2);
    return oneShot("hat", signal, 26);
}

}  // namespace tunegen
