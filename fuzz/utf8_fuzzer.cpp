// Fuzzes the UTF-8 checking, reading and writing against the C library's own
// UTF-8 decoder. The input is read twice: as text, which must be valid exactly
// when the library reads it whole and decode to the code points it reads; and
// three bytes at a time as code points, which appendUtf8 writes for the
// library to read back.
#include "fuzz_check.h"
#include "text/utf8.h"

#include <locale.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cwchar>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using wrenfold::fuzzing::require;

constexpr char32_t largestCodePoint = 0x10FFFF;

struct CodePoint {
    char32_t point;
    std::size_t length;
};

// The code points of the text as mbrtowc reads them under the UTF-8 locale, or
// nothing where it finds no UTF-8. It already refuses overlong forms and
// surrogates as strict UTF-8 does, and a text that ends inside a sequence is
// cut off.
std::optional<std::vector<CodePoint>> libraryDecode(std::string_view text)
{
    std::vector<CodePoint> points;
    std::mbstate_t state{};
    for (std::size_t at = 0; at < text.size();) {
        wchar_t wide = 0;
        const std::size_t read = std::mbrtowc(&wide, text.data() + at, text.size() - at, &state);
        if (read == static_cast<std::size_t>(-1) || read == static_cast<std::size_t>(-2))
            return std::nullopt;
        const auto point = static_cast<char32_t>(wide);
        // The library still reads the old forms up to U+7FFFFFFF, which strict UTF-8 gave up.
        if (point > largestCodePoint)
            return std::nullopt;
        // mbrtowc counts the NUL byte as no length, though it is one byte.
        const std::size_t length = read == 0 ? 1 : read;
        points.push_back({point, length});
        at += length;
    }
    return points;
}

void checkText(std::string_view text)
{
    const auto expected = libraryDecode(text);
    require(wrenfold::isValidUtf8(text) == expected.has_value(),
            "a text is valid exactly when the C library reads it whole, with no code point above U+10FFFF");
    if (!expected)
        return;
    std::string written;
    std::size_t at = 0;
    for (const CodePoint& point : *expected) {
        // Callers take an ASCII byte as it is and decode only longer sequences.
        if (point.point >= 0x80) {
            std::size_t length = 0;
            require(wrenfold::decodeUtf8At(text, at, length) == point.point,
                    "a sequence decodes to the code point the C library reads");
            require(length == point.length, "a sequence is as long as the C library reads it");
        }
        wrenfold::appendUtf8(point.point, written);
        at += point.length;
    }
    require(written == text, "writing the code points of a valid text gives the text back");
}

// Every Unicode scalar value can be drawn: three bytes reach past U+10FFFF,
// and surrogates, which no UTF-8 holds, are left out.
std::vector<char32_t> codePointsFrom(const std::uint8_t* data, std::size_t size)
{
    std::vector<char32_t> points;
    for (std::size_t at = 0; at + 3 <= size; at += 3) {
        const char32_t drawn = char32_t{data[at]} << 16 | char32_t{data[at + 1]} << 8 | data[at + 2];
        const char32_t point = drawn % (largestCodePoint + 1);
        if (point < 0xD800 || point > 0xDFFF)
            points.push_back(point);
    }
    return points;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // mbrtowc decodes by the thread's locale, and libFuzzer runs every input on this thread.
    const locale_t utf8 = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{});
    require(utf8 != locale_t{}, "the C.UTF-8 locale is there");
    ::uselocale(utf8);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    checkText(std::string_view(reinterpret_cast<const char*>(data), size));

    const std::vector<char32_t> points = codePointsFrom(data, size);
    std::string written;
    for (const char32_t point : points)
        wrenfold::appendUtf8(point, written);
    const auto read = libraryDecode(written);
    require(read && std::ranges::equal(*read, points, {}, &CodePoint::point),
            "the C library reads back the code points appendUtf8 wrote");
    checkText(written);
    return 0;
}
