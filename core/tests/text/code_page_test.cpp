/*
 * Checks the decoding of code page bytes to UTF-8 from independent sides: texts written out by
 * hand, rules such as distinct characters on the high bytes, and glibc's iconv as a second
 * opinion. The decoder gives an optional, so undecodable text is told apart from empty text.
 * Within a test one decoder serves the rows in turn, which also shows that changing pages or
 * failing does not spoil the next call. The rows of decodeCases are used twice, as the test for
 * undecodable text decodes one of them after a failure.
 */
#include "text/code_page.h"

#include "child_process/child_process.h"
#include "log/line_reader.h"

#include <iconv.h>
#include <sys/resource.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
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

// The letter Ó is 0xD3 in Windows-1252 and 0xE0 in DOS 850, while in the other page those bytes
// are Ë and à, so a mixed-up page shows. Some literals are split because a hex escape takes in the
// hex digits after it: without the break, the a of ark would join \xDE. A page used in
// decodeToNothing needs a row here.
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
    {"Cyrillic, Windows", CodePage::Windows1251, "\xCF\xE5\xF1\xED\xFF.mp3",
     "\xD0\x9F\xD0\xB5\xD1\x81\xD0\xBD\xD1\x8F.mp3"},
    {"Cyrillic, DOS", CodePage::Dos866, "\x8F\xA5\xE1\xAD\xEF.mp3", "\xD0\x9F\xD0\xB5\xD1\x81\xD0\xBD\xD1\x8F.mp3"},
    {"Greek, Windows", CodePage::Windows1253, "\xCC\xEF\xF5\xF3\xE9\xEA\xDE.mp3",
     "\xCE\x9C\xCE\xBF\xCF\x85\xCF\x83\xCE\xB9\xCE\xBA\xCE\xAE.mp3"},
    {"Greek, DOS", CodePage::Dos737, "\x8B\xA6\xAC\xA9\xA0\xA1\xE3.mp3",
     "\xCE\x9C\xCE\xBF\xCF\x85\xCF\x83\xCE\xB9\xCE\xBA\xCE\xAE.mp3"},
    {"Turkish, Windows", CodePage::Windows1254,
     "\xDE"
     "ark\xFD.mp3",
     "\xC5\x9E"
     "ark\xC4\xB1.mp3"},
    {"Turkish, DOS", CodePage::Dos857,
     "\x9E"
     "ark\x8D.mp3",
     "\xC5\x9E"
     "ark\xC4\xB1.mp3"},
    {"Hebrew, Windows", CodePage::Windows1255, "\xF9\xE9\xF8.mp3", "\xD7\xA9\xD7\x99\xD7\xA8.mp3"},
    {"Hebrew, DOS", CodePage::Dos862, "\x99\x89\x98.mp3", "\xD7\xA9\xD7\x99\xD7\xA8.mp3"},
    // A letter and the point after it stay two characters: glibc would join
    // these into U+FB1D and U+1EC7.
    {"Hebrew letter and point", CodePage::Windows1255, "\xE9\xC4.txt", "\xD7\x99\xD6\xB4.txt"},
    {"Vietnamese letter and tone mark", CodePage::Windows1258, "Vi\xEA\xF2t.txt", "Vi\xC3\xAA\xCC\xA3t.txt"},
    {"Arabic", CodePage::Windows1256, "\xC3\xDB\xE4\xED\xC9.mp3", "\xD8\xA3\xD8\xBA\xD9\x86\xD9\x8A\xD8\xA9.mp3"},
    {"Baltic, Windows", CodePage::Windows1257, "\xC0\xFEuolas.txt", "\xC4\x84\xC5\xBEuolas.txt"},
    {"Baltic, DOS", CodePage::Dos775, "\xB5\xD8uolas.txt", "\xC4\x84\xC5\xBEuolas.txt"},
    {"Thai", CodePage::Windows874, "\xE0\xBE\xC5\xA7.mp3", "\xE0\xB9\x80\xE0\xB8\x9E\xE0\xB8\xA5\xE0\xB8\x87.mp3"},
    {"Portuguese DOS", CodePage::Dos860, "CAN\x80\x8EO.MP3", "CAN\xC3\x87\xC3\x83O.MP3"},
    {"Central European, Windows", CodePage::Windows1250,
     "\xA3\xF3"
     "d\x9F.txt",
     "\xC5\x81\xC3\xB3"
     "d\xC5\xBA.txt"},
    {"Central European, DOS", CodePage::Dos852,
     "\x9D\xA2"
     "d\xAB.txt",
     "\xC5\x81\xC3\xB3"
     "d\xC5\xBA.txt"},
    // In these three a character's second byte may be the backslash's.
    {"Japanese", CodePage::Windows932, "\x83\x5C\x83\x74\x83\x67.BIN", "\xE3\x82\xBD\xE3\x83\x95\xE3\x83\x88.BIN"},
    {"Japanese, a backslash alone is one", CodePage::Windows932, ".\\\x83\x5C\\\x83\x5C.BIN",
     ".\\\xE3\x82\xBD\\\xE3\x82\xBD.BIN"},
    {"Japanese half-width katakana", CodePage::Windows932, "\xB1\xB2.TXT", "\xEF\xBD\xB1\xEF\xBD\xB2.TXT"},
    {"Chinese, Simplified", CodePage::Windows936, "\x9C\x5C\xCB\xAE.TXT", "\xE6\xB7\xBA\xE6\xB0\xB4.TXT"},
    {"Chinese, Traditional", CodePage::Windows950, "\xA5\x5C\xAF\xE0.TXT", "\xE5\x8A\x9F\xE8\x83\xBD.TXT"},
    {"Korean", CodePage::Windows949, "\xB3\xEB\xB7\xA1.MP3", "\xEB\x85\xB8\xEB\x9E\x98.MP3"},
};

TEST(CodePageDecoder, DecodesToUtf8)
{
    CodePageDecoder decoder;
    for (const auto& row : decodeCases)
        EXPECT_EQ(decoder.toUtf8(row.bytes, row.page), row.utf8) << row.name;
}

TEST(CodePage, EveryPageHasItsNumberAndTheDoubleByteOnesSayTheyAre)
{
    struct NumberCase {
        CodePage page;
        int number;
    };
    // The rows stand in the order of allCodePages, because the loop below compares the two by
    // index. A page added there needs its row at the same place.
    const NumberCase cases[] = {
        {CodePage::Windows874, 874},   {CodePage::Windows1250, 1250}, {CodePage::Windows1251, 1251},
        {CodePage::Windows1252, 1252}, {CodePage::Windows1253, 1253}, {CodePage::Windows1254, 1254},
        {CodePage::Windows1255, 1255}, {CodePage::Windows1256, 1256}, {CodePage::Windows1257, 1257},
        {CodePage::Windows1258, 1258}, {CodePage::Windows932, 932},   {CodePage::Windows936, 936},
        {CodePage::Windows949, 949},   {CodePage::Windows950, 950},   {CodePage::Dos437, 437},
        {CodePage::Dos737, 737},       {CodePage::Dos775, 775},       {CodePage::Dos850, 850},
        {CodePage::Dos852, 852},       {CodePage::Dos855, 855},       {CodePage::Dos857, 857},
        {CodePage::Dos858, 858},       {CodePage::Dos860, 860},       {CodePage::Dos861, 861},
        {CodePage::Dos862, 862},       {CodePage::Dos863, 863},       {CodePage::Dos864, 864},
        {CodePage::Dos865, 865},       {CodePage::Dos866, 866},       {CodePage::Dos869, 869},
    };
    // Stops here on different lengths, as the loop takes its bound from allCodePages and could
    // otherwise read past the end of cases.
    ASSERT_EQ(std::size(cases), allCodePages.size());
    for (std::size_t index = 0; index < allCodePages.size(); ++index) {
        EXPECT_EQ(allCodePages[index], cases[index].page) << index;
        EXPECT_EQ(codePageNumber(cases[index].page), cases[index].number) << index;
        const int number = cases[index].number;
        // True for exactly these four numbers. The tests on single high bytes rely on this answer
        // to choose their pages.
        EXPECT_EQ(isDoubleByte(cases[index].page), number == 932 || number == 936 || number == 949 || number == 950)
            << number;
    }
}

struct NothingCase {
    const char* name;
    CodePage page;
    std::string_view bytes;
};

// In \x83\x5C\x83 the first two bytes make a whole character and the last is a lead byte with
// nothing after it. The text must then give nothing, not the characters decoded so far.
const NothingCase decodeToNothing[] = {
    // Windows-1252 leaves five bytes without a character; DOS 850 has none such.
    {"undefined inside a name", CodePage::Windows1252, "CANCI\x81N.MP3"},
    {"undefined after a byte that decodes", CodePage::Windows1252, "\xD3\x8D"},
    {"undefined at the end", CodePage::Windows1252, "A\x9D"},
    {"undefined in Greek", CodePage::Windows1253, "\xCC\xAA.mp3"},
    {"undefined in Thai", CodePage::Windows874, "\xE0\xDB"},
    {"undefined in Turkish DOS", CodePage::Dos857, "\x9E\xD5"},
    {"undefined in Japanese", CodePage::Windows932, "\x83\x5C\xFF.BIN"},
    {"no second byte in Japanese", CodePage::Windows932, "\x83\x5C\x83"},
    {"no second byte in Simplified Chinese", CodePage::Windows936, "\xCB\xAE\x9C"},
    {"no second byte in Korean", CodePage::Windows949, "\xB3\xEB\xB7"},
    {"no second byte in Traditional Chinese", CodePage::Windows950, "\xA5\x5C\xAF"},
    {"a second byte that cannot be one", CodePage::Windows936, "\x9C\x20.TXT"},
};

TEST(CodePageDecoder, TextWithoutACharacterForEveryByteDecodesToNothing)
{
    CodePageDecoder decoder;
    for (const auto& row : decodeToNothing) {
        EXPECT_EQ(decoder.toUtf8(row.bytes, row.page), std::nullopt) << row.name;
        // A failed call leaves nothing behind for the next one.
        const auto decodable = std::find_if(std::begin(decodeCases), std::end(decodeCases),
                                            [&](const DecodeCase& decodeRow) { return decodeRow.page == row.page; });
        ASSERT_NE(decodable, std::end(decodeCases)) << row.name;
        // After the Japanese row that ends in a lone \x83, a lead byte kept by the decoder would
        // pair with the first byte of this text, also \x83, and spoil it.
        EXPECT_EQ(decoder.toUtf8(decodable->bytes, row.page), decodable->utf8) << row.name;
    }
}

TEST(CodePageDecoder, EveryAsciiByteStaysAsItIs)
{
    std::string ascii;
    // The text starts with a zero byte, so the decoder must go by length and not stop at a
    // terminator. It also holds 0x5C and 0x7E, which some Japanese mappings turn into a yen sign
    // and an overline.
    for (int byte = 0; byte < 0x80; ++byte)
        ascii += static_cast<char>(byte);
    CodePageDecoder decoder;
    for (CodePage page : allCodePages)
        EXPECT_EQ(decoder.toUtf8(ascii, page), ascii) << codePageNumber(page);
}

// The code point of a UTF-8 text holding exactly one character of two or
// three bytes, else nothing: decoded here by hand, apart from the code.
std::optional<char32_t> onlyCharacter(std::string_view utf8)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(utf8[i]); };
    const auto continues = [&](std::size_t i) { return (byte(i) & 0xC0) == 0x80; };
    // The size is tested first, so the indexes after it stay within the text. For C3 93 the lead
    // byte gives 3 and the next one 0x13, and 3 << 6 | 0x13 is 0xD3.
    if (utf8.size() == 2 && (byte(0) & 0xE0) == 0xC0 && continues(1))
        return char32_t((byte(0) & 0x1F) << 6 | (byte(1) & 0x3F));
    // For E2 82 AC the parts are 2, 2 and 0x2C: 0x2000 | 0x80 | 0x2C is 0x20AC, the euro sign.
    if (utf8.size() == 3 && (byte(0) & 0xF0) == 0xE0 && continues(1) && continues(2))
        return char32_t((byte(0) & 0x0F) << 12 | (byte(1) & 0x3F) << 6 | (byte(2) & 0x3F));
    // A single ASCII character ends here too, so a high byte that decoded to one would fail the
    // caller's assertion.
    return std::nullopt;
}

TEST(CodePageDecoder, EveryHighByteIsADistinctCharacterOrUndefined)
{
    const std::string_view undefinedInWindows1252 = "\x81\x8D\x8F\x90\x9D";
    CodePageDecoder decoder;
    for (CodePage page : allCodePages) {
        if (isDoubleByte(page))
            continue;
        // Started afresh for each page, as the same character may stand on several pages.
        std::set<char32_t> seen;
        for (int value = 0x80; value <= 0xFF; ++value) {
            const std::string byte(1, static_cast<char>(value));
            const auto utf8 = decoder.toUtf8(byte, page);
            SCOPED_TRACE(::testing::Message() << "page " << codePageNumber(page) << " byte " << value);
            if (page == CodePage::Windows1252) {
                // Holds in both directions: the five listed bytes give nothing and the other 123
                // give a character.
                EXPECT_EQ(!utf8, undefinedInWindows1252.find(byte) != std::string_view::npos);
            }
            if (page == CodePage::Dos850) {
                EXPECT_TRUE(utf8.has_value()) << "DOS 850 has a character on every byte";
            }
            // On pages other than the two above an undefined byte is accepted here; whether it
            // ought to be undefined is settled by the comparison with glibc.
            if (!utf8)
                continue;
            const auto character = onlyCharacter(*utf8);
            ASSERT_TRUE(character.has_value()) << "one character of two or three bytes";
            // Every page puts printable characters on its high bytes.
            EXPECT_GE(*character, 0xA0u) << "no control character";
            EXPECT_TRUE(seen.insert(*character).second) << "no two bytes give the same character";
            if (page == CodePage::Windows1252 && value >= 0xA0) {
                EXPECT_EQ(*character, char32_t(value)) << "the upper half is Latin-1";
            }
        }
    }
}

// What glibc makes of one byte alone in the page, written out to the end.
std::optional<std::string> iconvOfByteAlone(CodePage page, char byte)
{
    const std::string name = "CP" + std::to_string(codePageNumber(page));
    const iconv_t conversion = ::iconv_open("UTF-8", name.c_str());
    // A page unknown to iconv gives nothing as well, so the comparison then fails for the bytes
    // the decoder can decode rather than being passed over.
    if (conversion == reinterpret_cast<iconv_t>(std::intptr_t{-1}))
        return std::nullopt;
    char utf8[16];
    char* in = &byte;
    std::size_t inLeft = 1;
    char* out = utf8;
    std::size_t outLeft = sizeof utf8;
    // The second call, with no input, writes out what iconv is still holding. For pages 1255 and
    // 1258 glibc keeps back a letter that a following mark could join, so without this call such a
    // byte would seem to give an empty text.
    const bool converted = ::iconv(conversion, &in, &inLeft, &out, &outLeft) != static_cast<std::size_t>(-1) &&
                           ::iconv(conversion, nullptr, nullptr, &out, &outLeft) != static_cast<std::size_t>(-1);
    ::iconv_close(conversion);
    if (!converted)
        return std::nullopt;
    // iconv leaves out just past the last byte written and adds no terminator, so the length comes
    // from the two pointers.
    return std::string(utf8, out);
}

TEST(CodePageDecoder, EveryHighByteOfASingleBytePageDecodesAsGlibcDecodesItAlone)
{
    CodePageDecoder decoder;
    for (CodePage page : allCodePages) {
        // A high byte of a double-byte page may be the first half of a pair, with no character of
        // its own.
        if (isDoubleByte(page))
            continue;
        for (int value = 0x80; value <= 0xFF; ++value) {
            const char byte = static_cast<char>(value);
            const auto expected = iconvOfByteAlone(page, byte);
            const auto decoded = decoder.toUtf8(std::string_view(&byte, 1), page);
            EXPECT_EQ(decoded.has_value(), expected.has_value()) << codePageNumber(page) << " byte " << value;
            if (decoded && expected) {
                EXPECT_EQ(*decoded, *expected) << codePageNumber(page) << " byte " << value;
            }
        }
    }
}

TEST(CodePageDecoder, DecodesTextOfAnyLength)
{
    struct LongCase {
        CodePage page;
        std::string_view character;
        std::string_view utf8;
    };
    const LongCase cases[] = {
        {CodePage::Dos850, "\xC9", "\xE2\x95\x94"},
        {CodePage::Windows932, "\x83\x5C", "\xE3\x82\xBD"},
    };
    CodePageDecoder decoder;
    for (const auto& row : cases) {
        // The longest line the reader keeps, and a text past what was reserved.
        for (std::size_t length : {LineReader::maxKeptLength, 4 * LineReader::maxKeptLength}) {
            std::string bytes;
            std::string expected;
            // Dividing by the character's size keeps the text to whole characters: an odd length
            // with a two-byte character ends one byte short instead of in the middle of a pair.
            for (std::size_t i = 0; i < length / row.character.size(); ++i) {
                bytes += row.character;
                expected += row.utf8;
            }
            const auto decoded = decoder.toUtf8(bytes, row.page);
            ASSERT_TRUE(decoded.has_value()) << codePageNumber(row.page) << " " << length;
            EXPECT_EQ(decoded->size(), expected.size()) << codePageNumber(row.page) << " " << length;
            // Compared as a plain truth value so that a failure does not print texts of this
            // length; the sizes above are short enough to print.
            EXPECT_TRUE(*decoded == expected) << codePageNumber(row.page) << " " << length;
        }
    }
}

TEST(CodePageDecoder, RunningOutOfMemoryDecodesToNothing)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer's shadow memory already exceeds any data limit worth setting";
#endif
    // Made before the child starts, so the child works with a decoder whose page is ready and
    // whose buffer is already reserved.
    CodePageDecoder decoder;
    // A page is made ready at its first use, which needs memory of its own.
    ASSERT_EQ(decoder.toUtf8("\xD3", CodePage::Windows1252), "\xC3\x93");
    // Each \xD3 becomes two bytes, so these 16 MiB would need 32 MiB of UTF-8. The text itself has
    // to be allocated before the limit is set.
    const std::string huge(16 * 1024 * 1024, '\xD3');
    // The hard limit is lowered too, which an ordinary process cannot raise again, so this happens
    // in a child and later tests keep their memory.
    const auto status =
        child::runBody([&] {
            // Less than the text already takes, so its UTF-8 cannot be allocated.
            const struct rlimit limit = {8 * 1024 * 1024, 8 * 1024 * 1024};
            ::setrlimit(RLIMIT_DATA, &limit);
            // Exit status 1 means the huge text was decoded after all, 2 that the short name
            // failed afterwards, and 0 that both went as expected.
            if (decoder.toUtf8(huge, CodePage::Windows1252))
                return 1;
            // The buffer reserved at the start is still there for ordinary names.
            return decoder.toUtf8("CANCI\xD3N.MP3", CodePage::Windows1252) == "CANCI\xC3\x93N.MP3" ? 0 : 2;
        }).exitStatus;
    EXPECT_EQ(status, 0);
}

}  // namespace
}  // namespace wrenfold
