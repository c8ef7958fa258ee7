/*
 * Checks isValidUtf8 against a table of byte strings, each marked valid or not. The rows sit
 * mostly on both sides of the limits UTF-8 sets: shortest encodings, surrogates, the largest code
 * point and cut-off sequences.
 */
#include "text/utf8.h"

#include <gtest/gtest.h>

#include <string_view>

namespace wrenfold {
namespace {

struct Utf8Case {
    const char* name;
    // A view made from a plain literal ends at its first NUL, so a row with a NUL inside must give
    // its length.
    std::string_view bytes;
    bool valid;
};

// Neighbouring rows pin each limit: E0 A0 80 is U+0800, while E0 9F BF would be U+07FF, which fits
// in two bytes and is therefore overlong.
const Utf8Case utf8Cases[] = {
    {"empty", "", true},
    {"ASCII with a NUL byte", std::string_view("A\0B", 3), true},
    {"two bytes", "CANCI\xC3\x93N.MP3", true},
    {"smallest two-byte", "\xC2\x80", true},
    {"three bytes", "\xE2\x82\xAC", true},
    {"smallest three-byte", "\xE0\xA0\x80", true},
    {"last before the surrogates", "\xED\x9F\xBF", true},
    {"first after the surrogates", "\xEE\x80\x80", true},
    {"four bytes", "\xF0\x9F\x8E\xB5", true},
    {"largest code point", "\xF4\x8F\xBF\xBF", true},
    {"Windows-1252 name", "CANCI\xD3N.MP3", false},
    {"DOS 850 name", "CANCI\xE0N.MP3", false},
    {"lone continuation byte", "\x80", false},
    {"overlong two-byte", "\xC0\xAF", false},
    {"overlong two-byte from C1", "\xC1\xBF", false},
    {"overlong three-byte", "\xE0\x9F\xBF", false},
    {"overlong four-byte", "\xF0\x8F\xBF\xBF", false},
    {"first surrogate", "\xED\xA0\x80", false},
    {"last surrogate", "\xED\xBF\xBF", false},
    {"above U+10FFFF", "\xF4\x90\x80\x80", false},
    {"lead byte F5", "\xF5\x80\x80\x80", false},
    {"lead byte FF", "\xFF", false},
    {"cut off at the end", "A\xE2\x82", false},
    {"cut off before ASCII",
     "\xE2\x82"
     "A",
     false},
    {"cut off before another lead byte", "\xC3\xC3\x93", false},
    {"bad third byte", "\xF0\x9F\x41\xB5", false},
};

TEST(IsValidUtf8, Table)
{
    for (const auto& row : utf8Cases)
        EXPECT_EQ(isValidUtf8(row.bytes), row.valid) << row.name;
}

}  // namespace
}  // namespace wrenfold
