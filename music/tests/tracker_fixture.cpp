#include "tracker_fixture.h"

#include <cstdint>
#include <fstream>
#include <utility>

namespace {

constexpr std::size_t titleBytes = 20;
constexpr std::size_t sampleHeaderBytes = 30;
constexpr std::size_t sampleCount = 31;
constexpr std::size_t orderTableBytes = 128;
constexpr std::size_t rowsPerPattern = 64;
constexpr std::size_t channels = 4;
constexpr std::size_t cellBytes = 4;
constexpr std::uint16_t periodOfC = 428;
// One cycle of a square wave at about half of full scale.
constexpr std::size_t waveBytes = 32;
constexpr std::int8_t waveLevel = 48;

// Writes into a module laid out as zeros, field by field.
class ModuleWriter {
public:
    explicit ModuleWriter(std::size_t size) : bytes_(size) {}

    void byte(std::size_t at, unsigned value) { bytes_.at(at) = static_cast<std::byte>(value & 0xFF); }
    void bigEndian16(std::size_t at, unsigned value)
    {
        byte(at, value >> 8);
        byte(at + 1, value);
    }
    void cell(std::size_t at, unsigned sample, unsigned period, unsigned effect, unsigned parameter)
    {
        byte(at, (sample & 0xF0) | (period >> 8));
        byte(at + 1, period);
        byte(at + 2, ((sample & 0x0F) << 4) | effect);
        byte(at + 3, parameter);
    }
    std::vector<std::byte> take() { return std::move(bytes_); }

private:
    std::vector<std::byte> bytes_;
};

} // namespace

std::vector<std::byte> squareWaveModule(int orders)
{
    constexpr std::size_t samplesAt = titleBytes;
    constexpr std::size_t songLengthAt = samplesAt + sampleCount * sampleHeaderBytes;
    constexpr std::size_t signatureAt = songLengthAt + 2 + orderTableBytes;
    constexpr std::size_t patternAt = signatureAt + 4;
    constexpr std::size_t waveAt = patternAt + rowsPerPattern * channels * cellBytes;
    ModuleWriter module(waveAt + waveBytes);

    // Sample 1 loops over all of its wave, at full volume; lengths are in
    // 16-bit words, and the other samples are empty with the usual loop of 1.
    module.bigEndian16(samplesAt + 22, waveBytes / 2);
    module.byte(samplesAt + 25, 64);
    module.bigEndian16(samplesAt + 28, waveBytes / 2);
    for (std::size_t i = 1; i < sampleCount; ++i)
        module.bigEndian16(samplesAt + i * sampleHeaderBytes + 28, 1);

    module.byte(songLengthAt, static_cast<unsigned>(orders)); // every order plays pattern 0
    module.byte(songLengthAt + 1, 127);
    for (std::size_t i = 0; i < 4; ++i)
        module.byte(signatureAt + i, static_cast<unsigned char>("M.K."[i]));

    // The note on row 0 with speed 1 (a row every 20 ms), and a break on
    // row 15, so each order lasts 16 rows.
    module.cell(patternAt, 1, periodOfC, 0x0, 0x00);
    module.cell(patternAt + cellBytes, 0, 0, 0xF, 0x01);
    module.cell(patternAt + (15 * channels + 1) * cellBytes, 0, 0, 0xD, 0x00);

    for (std::size_t i = 0; i < waveBytes; ++i)
        module.byte(waveAt + i, static_cast<unsigned>(i < waveBytes / 2 ? waveLevel : -waveLevel));
    return module.take();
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
