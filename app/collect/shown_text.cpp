/*
 * Reads the bytes from front to back, one UTF-8 sequence at a time, and builds a printable copy.
 * validSequenceLength decides how many bytes belong together, isControlCharacter whether they may
 * be shown, and appendEscaped writes those that may not. Both checks read the first byte unasked,
 * so they must be given at least one; shownText's loop sees to that.
 */
#include "shown_text.h"

#include <cstddef>
#include <cstdint>

namespace wrenfold::collect {
namespace {

// The length of the valid UTF-8 sequence that starts bytes, or 0 when none
// does: no overlong form, no surrogate, nothing past U+10FFFF.
std::size_t validSequenceLength(std::string_view bytes)
{
    // char may be signed, and a byte such as 0xC3 would then compare as negative, so every
    // comparison goes through unsigned values.
    const auto byteAt = [&](std::size_t index) { return static_cast<std::uint8_t>(bytes[index]); };
    const std::uint8_t lead = byteAt(0);
    std::size_t length = 0;
    // The range allowed for the second byte, narrowed below for four lead bytes: E0 80 would begin
    // an overlong form, ED A0 a surrogate, F0 80 an overlong form and F4 90 a value past U+10FFFF.
    std::uint8_t low = 0x80;
    std::uint8_t high = 0xBF;
    if (lead < 0x80)
        return 1;
    // C0 and C1 could only begin overlong forms of ASCII, so two-byte leads start at C2.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0;
        else if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F;
    } else {
        return 0;
    }
    if (bytes.size() < length)
        return 0;
    // Only the second byte has a narrower range.
    if (byteAt(1) < low || byteAt(1) > high)
        return 0;
    for (std::size_t index = 2; index < length; ++index) {
        if (byteAt(index) < 0x80 || byteAt(index) > 0xBF)
            return 0;
    }
    return length;
}

// Expects one whole valid sequence. C2 85 is a control character, while C2 A0, the no-break space,
// is not.
bool isControlCharacter(std::string_view sequence)
{
    const auto lead = static_cast<std::uint8_t>(sequence[0]);
    if (sequence.size() == 1)
        return lead < 0x20 || lead == 0x7F;
    // U+0080 to U+009F.
    return sequence.size() == 2 && lead == 0xC2 && static_cast<std::uint8_t>(sequence[1]) < 0xA0;
}

void appendEscaped(std::string& text, std::string_view bytes)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    for (const char byte : bytes) {
        const auto value = static_cast<std::uint8_t>(byte);
        // The escape byte 0x1B splits into 1 and 0xB and is written as \x1B.
        text += "\\x";
        text += digits[value >> 4];
        text += digits[value & 0xF];
    }
}

}  // namespace

std::string shownText(std::string_view bytes)
{
    std::string text;
    while (!bytes.empty()) {
        const std::size_t length = validSequenceLength(bytes);
        // Only one byte is given up, so reading resumes at the very next one: FF 41 comes out as
        // \xFF followed by A. A sequence cut short by the end is escaped byte by byte in this way.
        if (length == 0) {
            appendEscaped(text, bytes.substr(0, 1));
            bytes.remove_prefix(1);
            continue;
        }
        const std::string_view sequence = bytes.substr(0, length);
        if (isControlCharacter(sequence))
            appendEscaped(text, sequence);
        else
            text += sequence;
        bytes.remove_prefix(length);
    }
    return text;
}

}  // namespace wrenfold::collect
