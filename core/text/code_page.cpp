#include "text/code_page.h"

#include "text/upper_case.h"
#include "text/utf8.h"
#include "text/windows_upper_case.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <limits>
#include <new>
#include <utility>

namespace wrenfold {
namespace {

// Every character of these pages lies below U+10000, and no byte starts more
// than one character.
constexpr std::size_t maxUtf8BytesPerByte = 3;

const iconv_t notOpen = reinterpret_cast<iconv_t>(std::intptr_t{-1});
const std::size_t iconvFailed = static_cast<std::size_t>(-1);

constexpr std::array<int, codePageCount> pageNumbers = {
    874, 1250, 1251, 1252, 1253, 1254, 1255, 1256, 1257, 1258, 932, 936, 949, 950, 437,
    737, 775,  850,  852,  855,  857,  858,  860,  861,  862,  863, 864, 865, 866, 869,
};

constexpr std::size_t indexOf(CodePage page)
{
    return static_cast<std::size_t>(page);
}

// pageNumbers and the decoder's pages are indexed by the enum.
constexpr bool allCodePagesInEnumOrder()
{
    for (std::size_t index = 0; index < codePageCount; ++index)
        if (indexOf(allCodePages[index]) != index)
            return false;
    return true;
}
static_assert(allCodePagesInEnumOrder());

// Opens the conversion from the page into UTF-8, by glibc's name "CP<number>".
iconv_t openConversion(CodePage page) noexcept
{
    char name[8] = "CP";
    *std::to_chars(name + 2, name + sizeof name - 1, codePageNumber(page)).ptr = '\0';
    return ::iconv_open("UTF-8", name);
}

}  // namespace

int codePageNumber(CodePage page) noexcept
{
    return pageNumbers[indexOf(page)];
}

bool isDoubleByte(CodePage page) noexcept
{
    switch (page) {
    case CodePage::Windows932:
    case CodePage::Windows936:
    case CodePage::Windows949:
    case CodePage::Windows950:
        return true;
    default:
        return false;
    }
}

CodePageDecoder::CodePageDecoder() noexcept
{
    // Enough for any entry that could name a file (a longer one names
    // nothing here), so a run decodes without allocating.
    reserve(maxUtf8BytesPerByte * PATH_MAX);
}

CodePageDecoder::~CodePageDecoder()
{
    for (const PageState& state : pages_)
        if (state.conversion != notOpen)
            ::iconv_close(state.conversion);
}

std::optional<std::string_view> CodePageDecoder::toUtf8(std::string_view bytes, CodePage page) noexcept
{
    if (bytes.size() > std::numeric_limits<std::size_t>::max() / maxUtf8BytesPerByte ||
        !reserve(maxUtf8BytesPerByte * bytes.size()))
        return std::nullopt;
    const PageState& state = prepared(page);
    if (!state.usable)
        return std::nullopt;
    return isDoubleByte(page) ? throughIconv(bytes, state) : fromTable(bytes, state.highBytes, false);
}

CodePageDecoder::PageState& CodePageDecoder::prepared(CodePage page) noexcept
{
    PageState& state = pages_[indexOf(page)];
    if (state.prepared)
        return state;
    state.prepared = true;
    // Opening a conversion loads its module, so only the pages in use are.
    const iconv_t conversion = openConversion(page);
    if (conversion == notOpen)
        return state;
    state.usable = true;
    if (isDoubleByte(page)) {
        state.conversion = conversion;
        return state;
    }
    fillHighBytes(conversion, state.highBytes);
    fillUpperCase(state.highBytes, state.upperCaseHighBytes);
    ::iconv_close(conversion);
    return state;
}

// One byte is one character of the basic plane, so its upper case is that
// character's, as UpperCase gives it one code unit at a time.
void CodePageDecoder::fillUpperCase(const std::array<HighByte, 128>& highBytes,
                                    std::array<HighByte, 128>& upperCaseHighBytes) noexcept
{
    for (std::size_t offset = 0; offset < highBytes.size(); ++offset) {
        const HighByte& entry = highBytes[offset];
        if (entry.length == 0)
            continue;
        const std::string_view utf8(entry.utf8.data(), entry.length);
        std::size_t length = 0;
        const char32_t point = decodeUtf8At(utf8, 0, length);
        std::string upper;
        appendUtf8(windowsUpperCase(static_cast<char16_t>(point)), upper);
        HighByte& upperEntry = upperCaseHighBytes[offset];
        upperEntry.length = static_cast<std::uint8_t>(upper.copy(upperEntry.utf8.data(), upperEntry.utf8.size()));
    }
}

// In a single-byte page one byte is always one character, as Windows itself
// reads these pages; so each byte is converted alone, once, into a table.
// Converting whole names would let glibc's CP1255 and CP1258 join a letter
// and the diacritic after it into one precomposed character, which is not
// what the drive's names hold.
void CodePageDecoder::fillHighBytes(iconv_t conversion, std::array<HighByte, 128>& highBytes) noexcept
{
    for (std::size_t offset = 0; offset < highBytes.size(); ++offset) {
        ::iconv(conversion, nullptr, nullptr, nullptr, nullptr);
        char byte = static_cast<char>(0x80 + offset);
        char* in = &byte;
        std::size_t inLeft = 1;
        HighByte& entry = highBytes[offset];
        char* out = entry.utf8.data();
        std::size_t outLeft = entry.utf8.size();
        // The second call writes out a letter that CP1255 and CP1258 hold
        // back, waiting for a diacritic.
        if (::iconv(conversion, &in, &inLeft, &out, &outLeft) != iconvFailed &&
            ::iconv(conversion, nullptr, nullptr, &out, &outLeft) != iconvFailed)
            entry.length = static_cast<std::uint8_t>(entry.utf8.size() - outLeft);
    }
}

std::optional<std::string_view> CodePageDecoder::fromTable(std::string_view bytes,
                                                           const std::array<HighByte, 128>& highBytes,
                                                           bool upperCaseAscii) noexcept
{
    char* const start = buffer_.get();
    char* out = start;
    for (const char byte : bytes) {
        const auto value = static_cast<unsigned char>(byte);
        if (value < 0x80) {
            *out++ = upperCaseAscii && byte >= 'a' && byte <= 'z' ? static_cast<char>(byte - 'a' + 'A') : byte;
            continue;
        }
        const HighByte& entry = highBytes[value - 0x80];
        if (entry.length == 0)
            return std::nullopt;
        out = std::copy_n(entry.utf8.data(), entry.length, out);
    }
    return std::string_view(start, static_cast<std::size_t>(out - start));
}

std::optional<std::string_view> CodePageDecoder::throughIconv(std::string_view bytes, const PageState& state) noexcept
{
    // Each call starts from the initial state, whatever an earlier one left.
    ::iconv(state.conversion, nullptr, nullptr, nullptr, nullptr);
    // iconv takes its input through a pointer to non-const, but only reads it.
    char* in = const_cast<char*>(bytes.data());
    std::size_t inLeft = bytes.size();
    char* out = buffer_.get();
    std::size_t outLeft = capacity_;
    // A text that ends inside a character fails too (EINVAL), as it should.
    if (::iconv(state.conversion, &in, &inLeft, &out, &outLeft) == iconvFailed)
        return std::nullopt;
    return std::string_view(buffer_.get(), capacity_ - outLeft);
}

std::optional<std::string_view> CodePageDecoder::firstNameForm(std::string_view bytes, CodePage page) noexcept
{
    const auto isSeparator = [](char byte) { return byte == '\\' || byte == '/'; };
    if (isDoubleByte(page)) {
        // A backslash may be the second byte of a character: only the text read tells.
        const auto decoded = toUtf8(bytes, page);
        if (!decoded)
            return std::nullopt;
        const std::string_view name = decoded->substr(0, std::min(decoded->find('\\'), decoded->find('/')));
        try {
            UpperCase().formOf(name, form_);
        } catch (const std::bad_alloc&) {
            return std::nullopt;
        }
        return std::string_view(form_);
    }
    const std::string_view name =
        bytes.substr(0, std::find_if(bytes.begin(), bytes.end(), isSeparator) - bytes.begin());
    if (!reserve(maxUtf8BytesPerByte * name.size()))
        return std::nullopt;
    const PageState& state = prepared(page);
    if (!state.usable)
        return std::nullopt;
    return fromTable(name, state.upperCaseHighBytes, true);
}

bool CodePageDecoder::reserve(std::size_t size) noexcept
{
    if (size <= capacity_)
        return true;
    std::unique_ptr<char[]> larger(new (std::nothrow) char[size]);
    if (!larger)
        return false;
    buffer_ = std::move(larger);
    capacity_ = size;
    return true;
}

}  // namespace wrenfold
