#include "core/code_page.h"

#include <cstddef>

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

constexpr Utf8Sequence utf8Sequences[] = {
    {0xC2, 0xDF, 2},
    {0xE0, 0xE0, 3, 0xA0},
    {0xE1, 0xEC, 3},
    {0xED, 0xED, 3, 0x80, 0x9F},
    {0xEE, 0xEF, 3},
    {0xF0, 0xF0, 4, 0x90},
    {0xF1, 0xF3, 4},
    {0xF4, 0xF4, 4, 0x80, 0x8F},
};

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

}  // namespace wrenfold
