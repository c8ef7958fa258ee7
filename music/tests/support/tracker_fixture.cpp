/*
 * Builds a short tune in memory and writes files for tests to load. squareWaveModule describes one
 * sample and one pattern to tunegen, which encodes them, and repeats the pattern through the order
 * list; writeFile puts such bytes on disk.
 */
#include "tracker_fixture.h"

#include "tunegen/mod_writer.h"
#include "tunegen/module.h"

#include <algorithm>
#include <cstdint>
#include <fstream>

namespace {

constexpr std::uint16_t periodOfC = 428;
// One cycle of a square wave at about half of full scale.
constexpr std::size_t waveBytes = 32;
constexpr std::int8_t waveLevel = 48;

}  // namespace

std::vector<std::byte> squareWaveModule(int orders)
{
    // Looping over the whole wave keeps the note sounding after its 32 bytes.
    tunegen::Sample square{.name = "square", .data = {}, .volume = 64, .loopStart = 0, .loopLength = waveBytes};
    for (std::size_t i = 0; i < waveBytes; ++i)
        square.data.push_back(i < waveBytes / 2 ? waveLevel : -waveLevel);

    // The note on row 0 and a break on row 2: three rows of six 20 ms ticks.
    tunegen::Pattern pattern{};
    // Samples are numbered from 1, so this is square.
    pattern[0][0] = {.sample = 1, .period = periodOfC};
    // Rows 0 to 2 play before the break: 3 x 6 x 20 ms gives secondsPerOrder, 0.36.
    pattern[2][1] = {.effect = tunegen::Effect::PatternBreak};

    const std::vector<std::uint8_t> encoded = tunegen::encodeModule({.title = "fixture",
                                                                     .samples = {square},
                                                                     .patterns = {pattern},
                                                                     .order = std::vector<std::uint8_t>(orders, 0)});
    std::vector<std::byte> bytes(encoded.size());
    // uint8_t does not convert to std::byte implicitly, hence the copy by element.
    std::transform(encoded.begin(), encoded.end(), bytes.begin(), [](std::uint8_t b) { return std::byte{b}; });
    return bytes;
}

void writeFile(const std::filesystem::path& path, std::span<const std::byte> bytes)
{
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void writeNotAModule(const std::filesystem::path& path)
{
    std::ofstream(path) << "Not a tracker module, just a line of text.\n";
}
