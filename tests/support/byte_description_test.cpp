/*
 * Pins the descriptions to exact strings, so that a change of hash, layout or prefix length shows,
 * and checks when text passes through undescribed.
 */
#include "byte_description.h"

#include <gtest/gtest.h>

#include <string>

namespace wrenfold::testing {
namespace {

struct DescriptionCase {
    const char* name;
    std::string bytes;
    std::string description;
};

TEST(DescribeBytes, GivesTheSizeTheHashAndOnlyAPrintableStart)
{
    using namespace std::string_literals;
    // The s suffix keeps the null bytes of the last row, 4 + 3 + 16 = 23 bytes; its first byte,
    // 0x7f, already rules out a shown start.
    const DescriptionCase cases[] = {
        {"nothing", "", "size 0, FNV-1a 64 cbf29ce484222325"},
        {"one byte", "a", "size 1, FNV-1a 64 af63dc4c8601ec8c, starting \"a\""},
        {"short text", "foobar", "size 6, FNV-1a 64 85944171f73967e8, starting \"foobar\""},
        {"long text", std::string(40, 's'), "size 40, FNV-1a 64 278a9929860d20ad, starting \"ssssssssssssssss\""},
        {"binary, quoting a verdict", "\177ELF\0\0\0[  SKIPPED ] X.Y"s, "size 23, FNV-1a 64 ca17b28cf62379a8"},
    };
    for (const auto& row : cases)
        EXPECT_EQ(describeBytes(row.bytes), row.description) << row.name;
}

TEST(DescribeBytes, TellsBytesThatDifferInOneBit)
{
    // Both versions have 307200 bytes and no printable start, so only the hash can tell them
    // apart.
    std::string bytes(300 * 1024, '\0');
    const std::string before = describeBytes(bytes);
    bytes[150 * 1024] ^= 1;
    EXPECT_NE(describeBytes(bytes), before);
    EXPECT_EQ(describeBytes(bytes), describeBytes(std::string(bytes)));
}

TEST(TextOrDescription, KeepsPrintableTextAndDescribesAnythingElse)
{
    EXPECT_EQ(textOrDescription("own.txt holds text"), "own.txt holds text");
    EXPECT_EQ(textOrDescription("two\nlines"), "<size 9, FNV-1a 64 3f71c637cfaf74f0>");
    // Without the length, the string would end at the null and be empty.
    EXPECT_EQ(textOrDescription(std::string("\0", 1)), "<size 1, FNV-1a 64 af63bd4c8601b7df>");
}

}  // namespace
}  // namespace wrenfold::testing
