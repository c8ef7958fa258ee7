/*
 * Checks by table how hostPath turns a drive-style path into a host path and how pathBelowRoot
 * turns a host path into names relative to a root. Both tests use EXPECT_EQ with the row's name as
 * the message, so a failing row is identified and the rows after it still run.
 */
#include "host/host_path.h"

#include <gtest/gtest.h>

namespace wrenfold {
namespace {

struct HostPathCase {
    const char* name;
    std::string_view text;
    // No value means the text is refused; an empty string is a valid result, as for "C:".
    std::optional<std::string> expected;
};

// The NUL row gives its length, 8, because a view of the literal alone would stop after the six
// characters of /tmp/a.
const HostPathCase hostPathCases[] = {
    {"drive path reads from the root", "C:\\MATCH.LOG", "/MATCH.LOG"},
    {"any drive letter, either case", "z:\\Wrenfolded", "/Wrenfolded"},
    {"every backslash becomes a slash", "C:\\GAME\\DATA\\TRACK01.BIN", "/GAME/DATA/TRACK01.BIN"},
    {"trailing backslash stays a separator", "C:\\OUT\\\\X.BIN", "/OUT//X.BIN"},
    {"drive without backslash is relative", "C:X.BIN", "X.BIN"},
    {"drive alone is empty", "C:", ""},
    {"only a leading drive is dropped", "C:\\D:\\X", "/D:/X"},
    {"digit and colon is no drive", "1:\\X", "1:/X"},
    {"host path unchanged", "/media/disk/MATCH.LOG", "/media/disk/MATCH.LOG"},
    {"forward slashes are kept", "C:\\A/B.BIN", "/A/B.BIN"},
    {"relative path", "logs\\MATCH.LOG", "logs/MATCH.LOG"},
    {"empty text", "", ""},
    {"NUL byte names no host path", std::string_view("/tmp/a\0b", 8), std::nullopt},
};

TEST(HostPath, Table)
{
    for (const auto& row : hostPathCases)
        EXPECT_EQ(hostPath(row.text), row.expected) << row.name;
}

struct BelowRootCase {
    const char* name;
    std::string_view hostPath;
    std::string expected;
};

TEST(PathBelowRoot, ResolvesDotsAsWindowsDoesAndNeverClimbsAboveTheRoot)
{
    // Dots are resolved as text. In /A/../../B/../C the first dot-dot takes A, the second finds
    // nothing left, the third takes B, and C remains.
    const BelowRootCase cases[] = {
        {"absolute", "/GAME/DATA/X.BIN", "GAME/DATA/X.BIN"},
        {"relative", "GAME/X.BIN", "GAME/X.BIN"},
        {"empty names and dots go", "//GAME/./X.BIN/", "GAME/X.BIN"},
        {"dot-dot takes the name before it", "/LINK/../X.BIN", "X.BIN"},
        {"dot-dot at the root stays there", "/../../X.BIN", "X.BIN"},
        {"dot-dot after climbing out", "/A/../../B/../C", "C"},
        {"the root itself", "/A/..", ""},
        {"names of dots are names", "/.../..x/x..", ".../..x/x.."},
        {"a backslash is a character here", "/A\\B", "A\\B"},
    };
    for (const auto& row : cases)
        EXPECT_EQ(pathBelowRoot(row.hostPath), row.expected) << row.name;
}

}  // namespace
}  // namespace wrenfold
