#include "tunegen/mod_writer.h"

#include <algorithm>
#include <cstddef>
#include <string_view>

namespace tunegen {
namespace {

constexpr std::size_t titleLength = 20;
constexpr std::size_t sampleNameLength = 22;
constexpr std::size_t sampleSlots = 31;
constexpr std::size_t orderTableLength = 128;
// ProTracker writes 127 here; players then start over from the first order entry.
constexpr std::uint8_t noRestartPosition = 127;

class ByteWriter {
public:
    explicit ByteWriter(std::vector<std::uint8_t>& bytes) : bytes_(bytes) {}

    // Writes `field` (text or bytes) cut or zero-padded to exactly `length` bytes.
    template <typename Field>
    void padded(const Field& field, std::size_t length)
    {
        const std::size_t kept = std::min<std::size_t>(field.size(), length);
        bytes_.insert(bytes_.end(), field.begin(), field.begin() + kept);
        bytes_.insert(bytes_.end(), length - kept, 0);
    }

    void byte(std::uint8_t value) { bytes_.push_back(value); }

    // Byte counts are stored as big-endian 16-bit word counts.
    void wordCount(std::size_t byteCount)
    {
        const std::size_t words = byteCount / 2;
        bytes_.push_back(static_cast<std::uint8_t>(words >> 8));
        bytes_.push_back(static_cast<std::uint8_t>(words & 0xFF));
    }

private:
    std::vector<std::uint8_t>& bytes_;
};

void writeSampleHeader(ByteWriter& out, const Sample& sample)
{
    out.padded(sample.name, sampleNameLength);
    out.wordCount(sample.data.size());
    out.byte(0);  // finetune
    out.byte(sample.volume);
    out.wordCount(sample.loopStart);
    // A loop of one word over the silent start is how the format says "no loop".
    out.wordCount(sample.loopLength > 0 ? sample.loopLength : 2);
}

void writeEmptySampleHeader(ByteWriter& out)
{
    Sample empty;
    empty.volume = 0;
    writeSampleHeader(out, empty);
}

}  // namespace

std::array<std::uint8_t, 4> encodeCell(const Cell& cell)
{
    const auto effect = static_cast<std::uint8_t>(cell.effect);
    return {
        static_cast<std::uint8_t>((cell.sample & 0xF0) | ((cell.period >> 8) & 0x0F)),
        static_cast<std::uint8_t>(cell.period & 0xFF),
        static_cast<std::uint8_t>(((cell.sample & 0x0F) << 4) | (effect & 0x0F)),
        cell.parameter,
    };
}

std::vector<std::uint8_t> encodeModule(const Module& module)
{
    std::vector<std::uint8_t> bytes;
    ByteWriter out(bytes);

    out.padded(module.title, titleLength);
    for (std::size_t slot = 0; slot < sampleSlots; ++slot) {
        if (slot < module.samples.size()) {
            writeSampleHeader(out, module.samples[slot]);
        } else {
            writeEmptySampleHeader(out);
        }
    }

    out.byte(static_cast<std::uint8_t>(module.order.size()));
    out.byte(noRestartPosition);
    out.padded(module.order, orderTableLength);
    out.padded(std::string_view("M.K."), 4);

    // Players count the stored patterns from the highest order entry.
    const std::size_t storedPatterns = *std::ranges::max_element(module.order) + 1u;
    for (std::size_t index = 0; index < storedPatterns; ++index) {
        for (const Row& row : module.patterns[index]) {
            for (const Cell& cell : row) {
                const auto cellBytes = encodeCell(cell);
                bytes.insert(bytes.end(), cellBytes.begin(), cellBytes.end());
            }
        }
    }

    for (const Sample& sample : module.samples) {
        bytes.insert(bytes.end(), sample.data.begin(), sample.data.end());
    }
    return bytes;
}

}  // namespace tunegen
