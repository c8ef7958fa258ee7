// Turns names that a Windows or DOS tool wrote in its code page into the
// UTF-8 that Linux shows for the same drive's files. Pure text.
#pragma once

#include <iconv.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace wrenfold {

// Every code page that Windows (ANSI) and DOS (OEM) write names in.
enum class CodePage {
    Windows874,
    Windows1250,
    Windows1251,
    Windows1252,
    Windows1253,
    Windows1254,
    Windows1255,
    Windows1256,
    Windows1257,
    Windows1258,
    Windows932,
    Windows936,
    Windows949,
    Windows950,
    Dos437,
    Dos737,
    Dos775,
    Dos850,
    Dos852,
    Dos855,
    Dos857,
    Dos858,
    Dos860,
    Dos861,
    Dos862,
    Dos863,
    Dos864,
    Dos865,
    Dos866,
    Dos869,
};

// Every code page once, in the order of the enum: the Windows pages (the
// double-byte ones after the others), then the DOS pages by number.
inline constexpr std::array<CodePage, 30> allCodePages = {
    CodePage::Windows874,  CodePage::Windows1250, CodePage::Windows1251, CodePage::Windows1252, CodePage::Windows1253,
    CodePage::Windows1254, CodePage::Windows1255, CodePage::Windows1256, CodePage::Windows1257, CodePage::Windows1258,
    CodePage::Windows932,  CodePage::Windows936,  CodePage::Windows949,  CodePage::Windows950,  CodePage::Dos437,
    CodePage::Dos737,      CodePage::Dos775,      CodePage::Dos850,      CodePage::Dos852,      CodePage::Dos855,
    CodePage::Dos857,      CodePage::Dos858,      CodePage::Dos860,      CodePage::Dos861,      CodePage::Dos862,
    CodePage::Dos863,      CodePage::Dos864,      CodePage::Dos865,      CodePage::Dos866,      CodePage::Dos869,
};

inline constexpr std::size_t codePageCount = allCodePages.size();

// The number Windows and DOS call the page by: 1251 for Windows1251.
int codePageNumber(CodePage page) noexcept;

// True for the pages where a character may take two bytes: 932, 936, 949
// and 950. In the others every byte is one character.
bool isDoubleByte(CodePage page) noexcept;

// Decodes names from any code page into UTF-8. A page is made ready at its
// first use, so pages a run never needs cost nothing.
class CodePageDecoder {
public:
    // Never fails: a code page that cannot be opened only decodes nothing.
    CodePageDecoder() noexcept;
    ~CodePageDecoder();
    CodePageDecoder(const CodePageDecoder&) = delete;
    CodePageDecoder& operator=(const CodePageDecoder&) = delete;

    // The bytes read in the code page, as UTF-8; ASCII, backslashes included,
    // stays as it is outside a double-byte character. Nothing when a byte has
    // no character in that page, the text ends inside a double-byte
    // character, the page could not be opened or memory ran out. The text
    // stays valid until the next call.
    std::optional<std::string_view> toUtf8(std::string_view bytes, CodePage page) noexcept;

    // The upper-case form, as UpperCase forms names, of the first name of
    // bytes read in the page: up to the first backslash or slash that is a
    // character of its own. Nothing where toUtf8 would give nothing for that
    // name. Valid until the next call.
    std::optional<std::string_view> firstNameForm(std::string_view bytes, CodePage page) noexcept;

private:
    // The UTF-8 of one byte from 0x80 up in a single-byte page; no bytes
    // when the page gives that byte no character.
    struct HighByte {
        std::array<char, 3> utf8{};
        std::uint8_t length = 0;
    };

    struct PageState {
        bool prepared = false;  // made ready, or found that it cannot be
        bool usable = false;
        iconv_t conversion = reinterpret_cast<iconv_t>(std::intptr_t{-1});  // double-byte pages
        std::array<HighByte, 128> highBytes{};                              // single-byte pages
        std::array<HighByte, 128> upperCaseHighBytes{};                     // the same in upper case
    };

    static void fillHighBytes(iconv_t conversion, std::array<HighByte, 128>& highBytes) noexcept;
    static void fillUpperCase(const std::array<HighByte, 128>& highBytes,
                              std::array<HighByte, 128>& upperCaseHighBytes) noexcept;
    PageState& prepared(CodePage page) noexcept;
    // Each byte through highBytes, ASCII as it is or, where asked, in upper case.
    std::optional<std::string_view> fromTable(std::string_view bytes, const std::array<HighByte, 128>& highBytes,
                                              bool upperCaseAscii) noexcept;
    std::optional<std::string_view> throughIconv(std::string_view bytes, const PageState& state) noexcept;
    bool reserve(std::size_t size) noexcept;

    std::array<PageState, codePageCount> pages_;
    std::unique_ptr<char[]> buffer_;
    std::size_t capacity_ = 0;
    std::string form_;  // of a name read in a double-byte page
};

}  // namespace wrenfold
