#include "text/code_page.h"

#include "text/utf8.h"

#include <climits>
#include <cstdint>
#include <new>
#include <utility>

namespace wrenfold {
namespace {

// Every character of these single-byte pages lies below U+10000.
constexpr std::size_t maxUtf8BytesPerByte = 3;

const iconv_t notOpen = reinterpret_cast<iconv_t>(std::intptr_t{-1});

const char* iconvName(CodePage page)
{
    switch (page) {
    case CodePage::Windows1252:
        return "WINDOWS-1252";
    case CodePage::Dos850:
        return "CP850";
    }
    return "";
}

std::size_t indexOf(CodePage page)
{
    return static_cast<std::size_t>(page);
}

}  // namespace

CodePageDecoder::CodePageDecoder() noexcept
{
    for (CodePage page : fallbackCodePages)
        conversions_[indexOf(page)] = ::iconv_open("UTF-8", iconvName(page));
    // Enough for any entry that could name a file (a longer one names
    // nothing here), so a run decodes without allocating.
    reserve(maxUtf8BytesPerByte * PATH_MAX);
}

CodePageDecoder::~CodePageDecoder()
{
    for (iconv_t conversion : conversions_)
        if (conversion != notOpen)
            ::iconv_close(conversion);
}

std::optional<std::string_view> CodePageDecoder::toUtf8(std::string_view bytes, CodePage page) noexcept
{
    const iconv_t conversion = conversions_[indexOf(page)];
    // iconv writes no further than outLeft, so even a size that wrapped
    // around ends in E2BIG, not in an overrun.
    if (conversion == notOpen || !reserve(maxUtf8BytesPerByte * bytes.size()))
        return std::nullopt;
    // Each call starts from the initial state, whatever an earlier one left.
    ::iconv(conversion, nullptr, nullptr, nullptr, nullptr);
    // iconv takes its input through a pointer to non-const, but only reads it.
    char* in = const_cast<char*>(bytes.data());
    std::size_t inLeft = bytes.size();
    char* out = buffer_.get();
    std::size_t outLeft = capacity_;
    if (::iconv(conversion, &in, &inLeft, &out, &outLeft) == static_cast<std::size_t>(-1))
        return std::nullopt;
    return std::string_view(buffer_.get(), capacity_ - outLeft);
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
