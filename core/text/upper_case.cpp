/*
 * Upper-cases a name in a byte-wise pass that changes ASCII letters and notes whether other bytes
 * occur. If they do, the name is valid UTF-8 and the locale opened, a second pass rebuilds the
 * form by code point. Otherwise the first pass's result stands.
 */
#include "text/upper_case.h"

#include "text/utf8.h"

#include <wctype.h>

namespace wrenfold {
namespace {

char asciiUpper(char byte)
{
    return byte >= 'a' && byte <= 'z' ? static_cast<char>(byte - 'a' + 'A') : byte;
}

}  // namespace

UpperCase::UpperCase() noexcept : locale_(::newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{}))
{
}

UpperCase::~UpperCase()
{
    if (locale_)
        ::freelocale(locale_);
}

void UpperCase::formOf(std::string_view name, std::string& form) const
{
    // Most names are ASCII: they are formed in one pass, which looks for
    // other bytes on the way.
    form.resize(name.size());
    const char* from = name.data();
    char* to = form.data();
    // ORed together, the bytes reach 0x80 exactly when one of them does: 0x61 | 0xC3 is 0xE3.
    unsigned char allBytes = 0;
    for (std::size_t at = 0; at < name.size(); ++at) {
        allBytes |= static_cast<unsigned char>(from[at]);
        to[at] = asciiUpper(from[at]);
    }
    if (allBytes < 0x80 || !locale_ || !isValidUtf8(name))
        return;
    form.clear();
    for (std::size_t at = 0; at < name.size();) {
        if (static_cast<unsigned char>(name[at]) < 0x80) {
            form += asciiUpper(name[at++]);
            continue;
        }
        std::size_t length = 0;
        const char32_t point = decodeUtf8At(name, at, length);
        appendUtf8(static_cast<char32_t>(::towupper_l(static_cast<wint_t>(point), locale_)), form);
        at += length;
    }
}

}  // namespace wrenfold
