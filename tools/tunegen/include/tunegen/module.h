// A four-channel ProTracker module in memory, before it is laid out as bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tunegen {

inline constexpr int channelCount = 4;
inline constexpr int rowsPerPattern = 64;

// The effect commands the tune uses, by their ProTracker numbers.
enum class Effect : std::uint8_t {
    None = 0x0,  // an arpeggio of 0 and 0 semitones, which does nothing
    Vibrato = 0x4,
    Panning = 0x8,
    VolumeSlide = 0xA,
    SetVolume = 0xC,
    PatternBreak = 0xD,
};

// One channel in one row: a note started with a sample (both 0 when nothing
// starts) and one effect.
struct Cell {
    std::uint8_t sample = 0;
    std::uint16_t period = 0;
    Effect effect = Effect::None;
    std::uint8_t parameter = 0;
};

using Row = std::array<Cell, channelCount>;
using Pattern = std::array<Row, rowsPerPattern>;

// 8-bit signed sound. With a nonzero loop length the bytes
// [loopStart, loopStart + loopLength) repeat once playback reaches the end.
struct Sample {
    std::string name;
    std::vector<std::int8_t> data;
    std::uint8_t volume = 64;
    std::size_t loopStart = 0;
    std::size_t loopLength = 0;
};

// Samples fill slots 1, 2, ... in turn; `order` lists pattern indexes in playing order.
struct Module {
    std::string title;
    std::vector<Sample> samples;
    std::vector<Pattern> patterns;
    std::vector<std::uint8_t> order;
};

}  // namespace tunegen
