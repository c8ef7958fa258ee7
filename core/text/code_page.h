// Turns names that a Windows or DOS tool wrote one byte per letter into the
// UTF-8 that Linux shows for the same drive's files. Pure text.
#pragma once

#include <iconv.h>

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>

namespace wrenfold {

enum class CodePage { Windows1252, Dos850 };

// The code pages to try, in this order, for a name missing as its bytes stand.
// Most high bytes are letters in both, so only an existing file tells which
// page wrote the name.
inline constexpr std::array<CodePage, 2> fallbackCodePages = {CodePage::Windows1252, CodePage::Dos850};

// Owns one conversion into UTF-8 per code page, opened once.
class CodePageDecoder {
public:
    // Never fails: a code page that cannot be opened only decodes nothing.
    CodePageDecoder() noexcept;
    ~CodePageDecoder();
    CodePageDecoder(const CodePageDecoder&) = delete;
    CodePageDecoder& operator=(const CodePageDecoder&) = delete;

    // The bytes read in the code page, as UTF-8; ASCII, backslashes included,
    // stays as it is. Nothing when a byte has no character in that page, the
    // page could not be opened or memory ran out. The text stays valid until
    // the next call.
    std::optional<std::string_view> toUtf8(std::string_view bytes, CodePage page) noexcept;

private:
    bool reserve(std::size_t size) noexcept;

    std::array<iconv_t, fallbackCodePages.size()> conversions_;
    std::unique_ptr<char[]> buffer_;
    std::size_t capacity_ = 0;
};

}  // namespace wrenfold
