#include "text/name_shape.h"

#include "text/utf8.h"

namespace wrenfold {
namespace {

// Stands for any character outside ASCII: a byte no name of a shape holds otherwise.
constexpr char outsideAscii = '\x80';

bool isHigh(char byte)
{
    return static_cast<unsigned char>(byte) >= 0x80;
}

bool leadsAPair(unsigned char byte, HighBytes reading)
{
    switch (reading) {
    case HighBytes::OneByteEach:
        return false;
    case HighBytes::ShiftJisPairs:
        return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
    case HighBytes::LeadBytePairs:
        return byte >= 0x81 && byte <= 0xFE;
    }
    return false;
}

char asciiUpper(char byte)
{
    return byte >= 'a' && byte <= 'z' ? static_cast<char>(byte - 'a' + 'A') : byte;
}

}  // namespace

HighBytes highBytesOf(CodePage page)
{
    switch (page) {
    case CodePage::Windows932:
        return HighBytes::ShiftJisPairs;
    case CodePage::Windows936:
    case CodePage::Windows949:
    case CodePage::Windows950:
        return HighBytes::LeadBytePairs;
    default:
        return HighBytes::OneByteEach;
    }
}

void shapeOfFirstName(std::string_view bytes, HighBytes reading, std::string& shape)
{
    // A shape is never longer than the bytes: written in place, in one pass.
    shape.resize(bytes.size());
    char* out = shape.data();
    for (std::size_t at = 0; at < bytes.size(); ++at) {
        const char byte = bytes[at];
        if (byte == '\\' || byte == '/')
            break;
        if (!isHigh(byte)) {
            *out++ = asciiUpper(byte);
            continue;
        }
        *out++ = outsideAscii;
        // The byte after a lead byte is part of its character, a backslash too.
        if (leadsAPair(static_cast<unsigned char>(byte), reading))
            ++at;
    }
    shape.resize(static_cast<std::size_t>(out - shape.data()));
}

void shapeOfForm(std::string_view form, std::string& shape)
{
    shape.clear();
    if (!isValidUtf8(form))
        return;
    for (std::size_t at = 0; at < form.size();) {
        if (!isHigh(form[at])) {
            shape += form[at++];
            continue;
        }
        std::size_t length = 0;
        decodeUtf8At(form, at, length);
        shape += outsideAscii;
        at += length;
    }
}

}  // namespace wrenfold
