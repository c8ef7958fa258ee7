#include "text/upper_case.h"

#include "text/utf8.h"
#include "text/windows_upper_case.h"

namespace wrenfold {
namespace {

// Past the basic plane a character is two surrogates, which have no case.
constexpr char32_t lastOfBasicPlane = 0xFFFF;

char asciiUpper(char byte)
{
    return byte >= 'a' && byte <= 'z' ? static_cast<char>(byte - 'a' + 'A') : byte;
}

}  // namespace

void UpperCase::formOf(std::string_view name, std::string& form) const
{
    // Most names are ASCII: they are formed in one pass, which looks for
    // other bytes on the way.
    form.resize(name.size());
    const char* from = name.data();
    char* to = form.data();
    unsigned char allBytes = 0;
    for (std::size_t at = 0; at < name.size(); ++at) {
        allBytes |= static_cast<unsigned char>(from[at]);
        to[at] = asciiUpper(from[at]);
    }
    if (allBytes < 0x80 || !isValidUtf8(name))
        return;
    form.clear();
    for (std::size_t at = 0; at < name.size();) {
        if (static_cast<unsigned char>(name[at]) < 0x80) {
            form += asciiUpper(name[at++]);
            continue;
        }
        std::size_t length = 0;
        const char32_t point = decodeUtf8At(name, at, length);
        appendUtf8(point <= lastOfBasicPlane ? windowsUpperCase(static_cast<char16_t>(point)) : point, form);
        at += length;
    }
}

}  // namespace wrenfold
