/*
 * Forms the upper case of a name along one of two paths. Without a locale, or for a name that is
 * ASCII or not valid UTF-8, it maps byte by byte. Otherwise each longer sequence is decoded,
 * mapped through the locale and encoded again, while ASCII bytes still take the short way.
 */
#include "upper_case.h"

#include "code_page.h"

#include <wctype.h>

namespace wrenfold {
namespace {

// Bytes from 0x80 up pass unchanged whether char is signed or not, since they fall outside 'a' to
// 'z' either way.
char asciiUpper(char byte)
{
    return byte >= 'a' && byte <= 'z' ? static_cast<char>(byte - 'a' + 'A') : byte;
}

bool isAscii(std::string_view bytes)
{
    // Without the cast, a signed char would hold a high byte as a negative number and pass for
    // ASCII.
    for (const char byte : bytes)
        if (static_cast<unsigned char>(byte) >= 0x80)
            return false;
    return true;
}

// The code point that starts at bytes[at] in valid UTF-8, and its length.
char32_t decodeAt(std::string_view bytes, std::size_t at, std::size_t& length)
{
    const auto lead = static_cast<unsigned char>(bytes[at]);
    length = lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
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

}  // namespace

UpperCase::UpperCase() noexcept : locale_(::newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{}))
{
}

UpperCase::~UpperCase()
{
    // newlocale returns a null locale on failure, and freelocale may only be given a valid one.
    if (locale_)
        ::freelocale(locale_);
}

void UpperCase::formOf(std::string_view name, std::string& form) const
{
    form.clear();
    // The validity check has to precede decodeAt, which reads up to three bytes beyond the lead
    // without looking at the end of the name.
    if (!locale_ || isAscii(name) || !isValidUtf8(name)) {
        for (const char byte : name)
            form += asciiUpper(byte);
        return;
    }
    for (std::size_t at = 0; at < name.size();) {
        if (static_cast<unsigned char>(name[at]) < 0x80) {
            form += asciiUpper(name[at++]);
            continue;
        }
        std::size_t length = 0;
        const char32_t point = decodeAt(name, at, length);
        // towupper_l returns a point without an upper case unchanged. For é, C3 A9 is read as
        // U+00E9, mapped to U+00C9 and written as C3 89.
        appendUtf8(static_cast<char32_t>(::towupper_l(static_cast<wint_t>(point), locale_)), form);
        at += length;
    }
}

}  // namespace wrenfold
