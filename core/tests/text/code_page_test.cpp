/*
 * Checks that CodePageDecoder turns Windows-1252 and DOS 850 bytes into the right UTF-8, and gives
 * nothing when it cannot. Tables with hand-written answers cover chosen names, while loops over
 * byte values cover the ASCII range and the high half of each fallback page. The high-half loop
 * reads each result back through onlyCharacter, so the code point is worked out separately from
 * iconv. Results are views into the decoder's buffer, which the next toUtf8 call may overwrite or
 * replace, so each is compared before the decoder is used again.
 */
#include "text/code_page.h"

#include "child_process/child_process.h"
#include "log/line_reader.h"

#include <sys/resource.h>

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>

namespace wrenfold {
namespace {

struct DecodeCase {
    const char* name;
    CodePage page;
    std::string_view bytes;
    std::string_view utf8;
};

// Paired rows show that the page alone decides a byte's meaning: 0xE0 is U+00E0 (C3 A0) in
// Windows-1252 but U+00D3 (C3 93) in DOS 850. A hex escape takes in every hex digit that follows,
// so a new row with a digit or A to F right after an escaped byte needs its literal split.
const DecodeCase decodeCases[] = {
    {"accented capital", CodePage::Windows1252, "CANCI\xD3N.MP3", "CANCI\xC3\x93N.MP3"},
    {"same letter in the DOS page", CodePage::Dos850, "CANCI\xE0N.MP3", "CANCI\xC3\x93N.MP3"},
    {"one byte, two pages: Windows", CodePage::Windows1252, "\xE0", "\xC3\xA0"},
    {"one byte, two pages: DOS", CodePage::Dos850, "\xD3", "\xC3\x8B"},
    {"byte undefined in Windows is a letter in DOS", CodePage::Dos850, "M\x81SIK", "M\xC3\xBCSIK"},
    {"euro sign", CodePage::Windows1252, "PRICE \x80.TXT", "PRICE \xE2\x82\xAC.TXT"},
    {"letter among the Windows punctuation", CodePage::Windows1252, "\x9F", "\xC5\xB8"},
    {"box drawing", CodePage::Dos850, "\xC9\xCD\xBB\xB0", "\xE2\x95\x94\xE2\x95\x90\xE2\x95\x97\xE2\x96\x91"},
    {"dotless i and no-break space", CodePage::Dos850, "\xD5\xFF", "\xC4\xB1\xC2\xA0"},
    {"entry prefix and backslashes kept: Windows", CodePage::Windows1252, ".\\M\xDASICA\\CANCI\xD3N.MP3",
     ".\\M\xC3\x9ASICA\\CANCI\xC3\x93N.MP3"},
    {"entry prefix and backslashes kept: DOS", CodePage::Dos850, ".\\M\xE9SICA\\CANCI\xE0N.MP3",
     ".\\M\xC3\x9ASICA\\CANCI\xC3\x93N.MP3"},
    {"ASCII", CodePage::Windows1252, "C:\\GAME\\DATA\\TRACK01.BIN", "C:\\GAME\\DATA\\TRACK01.BIN"},
    {"empty", CodePage::Dos850, "", ""},
};

TEST(CodePageDecoder, DecodesToUtf8)
{
    CodePageDecoder decoder;
    // One decoder serves all rows, so the calls also switch between its two conversions and share
    // one buffer.
    for (const auto& row : decodeCases)
        EXPECT_EQ(decoder.toUtf8(row.bytes, row.page), row.utf8) << row.name;
}

struct UndefinedCase {
    const char* name;
    std::string_view bytes;
};

// Windows-1252 leaves five bytes without a character; DOS 850 has none such.
const UndefinedCase undefinedInWindows1252[] = {
    {"inside a name", "CANCI\x81N.MP3"},
    {"after a byte that decodes", "\xD3\x8D"},
    {"at the end", "A\x9D"},
};

TEST(CodePageDecoder, TextWithAnUndefinedByteDecodesToNothing)
{
    CodePageDecoder decoder;
    // In the second row 0xD3 converts before 0x8D stops iconv; that half-finished text must not be
    // returned.
    for (const auto& row : undefinedInWindows1252) {
        EXPECT_EQ(decoder.toUtf8(row.bytes, CodePage::Windows1252), std::nullopt) << row.name;
        // A failed call leaves nothing behind for the next one.
        EXPECT_EQ(decoder.toUtf8("\xD3", CodePage::Windows1252), "\xC3\x93") << row.name;
    }
}

TEST(CodePageDecoder, EveryAsciiByteStaysAsItIs)
{
    std::string ascii;
    // Starting at 0 puts a NUL first; std::string carries its length, so the NUL has to come
    // through as data.
    for (int byte = 0; byte < 0x80; ++byte)
        ascii += static_cast<char>(byte);
    CodePageDecoder decoder;
    for (CodePage page : fallbackCodePages)
        EXPECT_EQ(decoder.toUtf8(ascii, page), ascii) << static_cast<int>(page);
}

// The code point of a UTF-8 text holding exactly one character of two or
// three bytes, else nothing: decoded here by hand, apart from the code.
std::optional<char32_t> onlyCharacter(std::string_view utf8)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(utf8[i]); };
    const auto continues = [&](std::size_t i) { return (byte(i) & 0xC0) == 0x80; };
    // For example, C3 93 gives 0x03 << 6 | 0x13 = 0xD3.
    if (utf8.size() == 2 && (byte(0) & 0xE0) == 0xC0 && continues(1))
        return char32_t((byte(0) & 0x1F) << 6 | (byte(1) & 0x3F));
    // For example, E2 95 94 gives 0x2 << 12 | 0x15 << 6 | 0x14 = 0x2554.
    if (utf8.size() == 3 && (byte(0) & 0xF0) == 0xE0 && continues(1) && continues(2))
        return char32_t((byte(0) & 0x0F) << 12 | (byte(1) & 0x3F) << 6 | (byte(2) & 0x3F));
    return std::nullopt;
}

TEST(CodePageDecoder, EveryHighByteIsADistinctCharacterOrUndefined)
{
    const std::string_view undefinedInWindows1252 = "\x81\x8D\x8F\x90\x9D";
    CodePageDecoder decoder;
    for (CodePage page : fallbackCodePages) {
        // Fresh for each page, since the two pages share characters such as U+00D3.
        std::set<char32_t> seen;
        for (int value = 0x80; value <= 0xFF; ++value) {
            const std::string byte(1, static_cast<char>(value));
            const auto utf8 = decoder.toUtf8(byte, page);
            const bool expectUndefined =
                page == CodePage::Windows1252 && undefinedInWindows1252.find(byte) != std::string_view::npos;
            SCOPED_TRACE(::testing::Message() << "page " << static_cast<int>(page) << " byte " << value);
            if (expectUndefined) {
                EXPECT_EQ(utf8, std::nullopt);
                continue;
            }
            // A failed ASSERT leaves the test at once, so neither optional is dereferenced while
            // empty.
            ASSERT_TRUE(utf8.has_value());
            const auto character = onlyCharacter(*utf8);
            ASSERT_TRUE(character.has_value()) << "one character of two or three bytes";
            // Both pages put printable characters on every high byte.
            EXPECT_GE(*character, 0xA0u) << "no control character";
            EXPECT_TRUE(seen.insert(*character).second) << "no two bytes give the same character";
            // Below 0xA0 the page departs from Latin-1: 0x80 is the euro sign, U+20AC.
            if (page == CodePage::Windows1252 && value >= 0xA0) {
                EXPECT_EQ(*character, char32_t(value)) << "the upper half is Latin-1";
            }
        }
    }
}

TEST(CodePageDecoder, DecodesTextOfAnyLength)
{
    CodePageDecoder decoder;
    // The longest line the reader keeps, and a text past what was reserved.
    for (std::size_t length : {LineReader::maxKeptLength, 4 * LineReader::maxKeptLength}) {
        std::string expected;
        for (std::size_t i = 0; i < length; ++i)
            expected += "\xE2\x95\x94";
        // Each 0xC9 grows to three bytes, the most the decoder allows for per input byte, so the
        // output needs all the room it asks for.
        EXPECT_EQ(decoder.toUtf8(std::string(length, '\xC9'), CodePage::Dos850), expected) << length;
    }
}

TEST(CodePageDecoder, RunningOutOfMemoryDecodesToNothing)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer's shadow memory already exceeds any data limit worth setting";
#endif
    CodePageDecoder decoder;
    // Built before the limit is set. At three bytes per input byte, decoding these 16 MiB asks for
    // a 48 MiB buffer.
    const std::string huge(16 * 1024 * 1024, '\xD3');
    const auto status =
        child::runBody([&] {
            // Less than the text already takes, so its UTF-8 cannot be allocated.
            const struct rlimit limit = {8 * 1024 * 1024, 8 * 1024 * 1024};
            ::setrlimit(RLIMIT_DATA, &limit);
            // The failed allocation makes toUtf8 return nullopt. The decoder swaps buffers only
            // after an allocation succeeds, which is why the next call can still work.
            if (decoder.toUtf8(huge, CodePage::Windows1252))
                return 1;
            // The buffer reserved at the start is still there for ordinary names.
            return decoder.toUtf8("CANCI\xD3N.MP3", CodePage::Windows1252) == "CANCI\xC3\x93N.MP3" ? 0 : 2;
        }).exitStatus;
    // A status of 1 means the huge text decoded after all, 2 that the ordinary name failed
    // afterwards.
    EXPECT_EQ(status, 0);
}

}  // namespace
}  // namespace wrenfold
