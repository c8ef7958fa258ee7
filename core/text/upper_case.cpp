#include "text/upper_case.h"

#include "text/utf8.h"

#include <wctype.h>

#include <algorithm>

namespace wrenfold {
namespace {

char asciiUpper(char byte)
{
    return byte >= 'a' && byte <= 'z' ? static_cast<char>(byte - 'a' + 'A') : byte;
}

bool isAscii(std::string_view bytes)
{
    for (const char byte : bytes)
        if (static_cast<unsigned char>(byte) >= 0x80)
            return false;
    return true;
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
    if (!locale_ || isAscii(name) || !isValidUtf8(name)) {
        // Most names are ASCII: a whole folder of them is formed at a time.
        form.resize(name.size());
        std::transform(name.begin(), name.end(), form.begin(), asciiUpper);
        return;
    }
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
