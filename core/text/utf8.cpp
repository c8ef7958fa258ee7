/*
 * Checks, reads and writes UTF-8 without keeping state between calls. isValidUtf8 walks the text
 * by a table of lead bytes. decodeUtf8At tests neither ranges nor the end of the text, so the text
 * must have passed isValidUtf8 first. appendUtf8 reverses the decoding and does not check the
 * point either.
 */
#include "text/utf8.h"

namespace wrenfold {
namespace {

// The well-formed multi-byte sequences by lead byte, after Table 3-7 of the
// Unicode Standard: the narrower ranges of the second byte are what rule out
// overlong forms, surrogates and code points above U+10FFFF.
struct Utf8Sequence {
    unsigned char firstLead;
    unsigned char lastLead;
    std::size_t length;
    unsigned char secondMin = 0x80;
    unsigned char secondMax = 0xBF;
};

// A second byte from 0xA0 after 0xE0 makes U+0800 the lowest point there, the first that needs
// three bytes; one up to 0x9F after 0xED makes U+D7FF the highest, just below the surrogates.
constexpr Utf8Sequence utf8Sequences[] = {
    {0xC2, 0xDF, 2}, {0xE0, 0xE0, 3, 0xA0}, {0xE1, 0xEC, 3}, {0xED, 0xED, 3, 0x80, 0x9F},
    {0xEE, 0xEF, 3}, {0xF0, 0xF0, 4, 0x90}, {0xF1, 0xF3, 4}, {0xF4, 0xF4, 4, 0x80, 0x8F},
};

// Null for 0x80 to 0xC1 and 0xF5 to 0xFF, which begin no sequence.
const Utf8Sequence* sequenceStartingWith(unsigned char lead)
{
    for (const auto& sequence : utf8Sequences)
        if (lead >= sequence.firstLead && lead <= sequence.lastLead)
            return &sequence;
    return nullptr;
}

bool isContinuation(unsigned char byte)
{
    return byte >= 0x80 && byte <= 0xBF;
}

}  // namespace

bool isValidUtf8(std::string_view bytes)
{
    std::size_t at = 0;
    while (at < bytes.size()) {
        const auto lead = static_cast<unsigned char>(bytes[at]);
        if (lead < 0x80) {
            ++at;
            continue;
        }
        const Utf8Sequence* sequence = sequenceStartingWith(lead);
        // The length test must come before the reads below, which would otherwise run past the end
        // of a cut-off sequence.
        if (!sequence || bytes.size() - at < sequence->length)
            return false;
        const auto second = static_cast<unsigned char>(bytes[at + 1]);
        if (second < sequence->secondMin || second > sequence->secondMax)
            return false;
        for (std::size_t next = 2; next < sequence->length; ++next)
            if (!isContinuation(static_cast<unsigned char>(bytes[at + next])))
                return false;
        at += sequence->length;
    }
    return true;
}

char32_t decodeUtf8At(std::string_view bytes, std::size_t at, std::size_t& length)
{
    const auto lead = static_cast<unsigned char>(bytes[at]);
    length = lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    // The mask drops the lead's length bits: 0x1F, 0x0F or 0x07 for two, three or four bytes. E2
    // 82 AC gives 0x2, then 0x82, then 0x20AC.
    char32_t point = lead & (0x7F >> length);
    for (std::size_t next = 1; next < length; ++next)
        point = point << 6 | (static_cast<unsigned char>(bytes[at + next]) & 0x3F);
    return point;
}

void appendUtf8(char32_t point, std::string& out)
{
    if (point < 0x80) {
        out += static_cast<char>(point);
    } else if (point < 0x800) {
        // The shift binds before the OR: U+00E9 gives 0xC0 | 3 and 0x80 | 0x29, the bytes C3 A9.
        out += static_cast<char>(0xC0 | point >> 6);
        out += static_cast<char>(0x80 | (point & 0x3F));
    } else if (point < 0x10000) {
        out += static_cast<char>(0xE0 | point >> 12);
        out += static_cast<char>(0x80 | (point >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (point & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | point >> 18);
        out += static_cast<char>(0x80 | (point >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (point >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (point & 0x3F));
    }
}

}  // namespace wrenfold
