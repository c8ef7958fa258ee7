#include "code_page.h"

#include "line_reader.h"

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

// The well-formed multi-byte sequences by lead byte, after Table 3-7 of the
// Unicode Standard: the narrower ranges of the second byte are what rule out
// overlong forms, surrogates and code points above U+10FFFF.
struct Utf8Sequence {
    unsigned char firstLead;
    unsigned char lastLead;
    std::size_t length;
    unsigned char secondMin = 0x80;
    unsigned char secondMax = 0xBF;
};

constexpr Utf8Sequence utf8Sequences[] = {
    {0xC2, 0xDF, 2}, {0xE0, 0xE0, 3, 0xA0}, {0xE1, 0xEC, 3}, {0xED, 0xED, 3, 0x80, 0x9F},
    {0xEE, 0xEF, 3}, {0xF0, 0xF0, 4, 0x90}, {0xF1, 0xF3, 4}, {0xF4, 0xF4, 4, 0x80, 0x8F},
};

const Utf8Sequence* sequenceStartingWith(unsigned char lead)
{
    for (const auto& sequence : utf8Sequences)
        if (lead >= sequence.firstLead && lead <= sequence.lastLead)
            return &sequence;
    return nullptr;
}

bool isContinuation(unsigned char byte)
{
    return byte >= 0x80 && byte <= 0xBF;
}

}  // namespace

bool isValidUtf8(std::string_view bytes)
{
    std::size_t at = 0;
    while (at < bytes.size()) {
        const auto lead = static_cast<unsigned char>(bytes[at]);
        if (lead < 0x80) {
            ++at;
            continue;
        }
        const Utf8Sequence* sequence = sequenceStartingWith(lead);
        if (!sequence || bytes.size() - at < sequence->length)
            return false;
        const auto second = static_cast<unsigned char>(bytes[at + 1]);
        if (second < sequence->secondMin || second > sequence->secondMax)
            return false;
        for (std::size_t next = 2; next < sequence->length; ++next)
            if (!isContinuation(static_cast<unsigned char>(bytes[at + next])))
                return false;
        at += sequence->length;
    }
    return true;
}

CodePageDecoder::CodePageDecoder() noexcept
{
    for (CodePage page : fallbackCodePages)
        conversions_[indexOf(page)] = ::iconv_open("UTF-8", iconvName(page));
    // Enough for any line the reader keeps, so a run decodes without allocating.
    reserve(maxUtf8BytesPerByte * LineReader::maxKeptLength);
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
