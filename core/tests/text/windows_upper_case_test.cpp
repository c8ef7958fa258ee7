/*
 * Checks windowsUpperCase and UpperCase::formOf against the upcase table of a freshly formatted
 * NTFS volume. The test finds the two tools, formats an image file, reads the table out of it, and
 * walks all 65536 code units. Each unit is compared directly, and each one that is not a surrogate
 * is also compared as a one-character UTF-8 name. Disagreements are collected, so one run reports
 * both comparisons in full count.
 */
#include "text/windows_upper_case.h"

#include "child_process/child_process.h"
#include "temporary_directory.h"
#include "text/upper_case.h"
#include "text/utf8.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <string_view>

namespace wrenfold {
namespace {

constexpr std::size_t codeUnitCount = 0x10000;
constexpr std::size_t disagreementsShown = 8;

// Where CI=true is set, a missing tool fails the test instead of skipping it.
bool toolsAreRequired()
{
    const char* ci = std::getenv("CI");
    // Only the exact text true counts: CI=1 or an unset CI still lets the test skip.
    return ci && std::string_view(ci) == "true";
}

// The tool's path from PATH, or from the system folders that an ordinary
// user's PATH often lacks; empty when it is nowhere.
std::string toolPath(const std::string& name)
{
    const char* path = std::getenv("PATH");
    std::istringstream folders(std::string(path ? path : "") + ":/usr/sbin:/sbin");
    std::string folder;
    // Empty entries are passed over, among them the one that an unset PATH leaves before the first
    // colon.
    while (std::getline(folders, folder, ':'))
        if (!folder.empty() && ::access((folder + "/" + name).c_str(), X_OK) == 0)
            return folder + "/" + name;
    return {};
}

std::string hex(unsigned value, int digits = 4)
{
    // Room for seven digits and the terminator; the values passed here need at most four.
    char text[8];
    std::snprintf(text, sizeof text, "%0*X", digits, value);
    return text;
}

std::string hexBytes(std::string_view bytes)
{
    std::string text;
    for (char byte : bytes) {
        if (!text.empty())
            text += ' ';
        // Without the cast a signed char would widen with its sign: C3 would print as FFFFFFC3.
        text += hex(static_cast<unsigned char>(byte), 2);
    }
    return text;
}

bool isSurrogate(std::size_t unit)
{
    return unit >= 0xD800 && unit <= 0xDFFF;
}

// Collects disagreements and shows the first few of them.
class Disagreements {
public:
    void add(std::string line)
    {
        // Every call counts, but only the first eight lines are kept, so a wholly wrong table
        // still gives a short message.
        if (count_++ < disagreementsShown)
            shown_ += "\n  " + line;
    }
    std::size_t count() const { return count_; }
    const std::string& shown() const { return shown_; }

private:
    std::size_t count_ = 0;
    std::string shown_;
};

TEST(WindowsUpperCase, AgreesWithTheUpcaseTableMkntfsWrites)
{
    const std::string mkntfs = toolPath("mkntfs");
    const std::string ntfscat = toolPath("ntfscat");
    if (mkntfs.empty() || ntfscat.empty()) {
        // Both macros return from the test, so no empty path reaches child::run.
        if (toolsAreRequired())
            FAIL() << "mkntfs or ntfscat is missing under CI=true (install ntfs-3g)";
        GTEST_SKIP() << "mkntfs or ntfscat is missing (install ntfs-3g)";
    }

    // A sparse file needs no root and no loop device for either tool.
    const testing::TemporaryDirectory folder;
    const std::string image = folder / "volume.img";
    testing::writeFile(image, "");
    std::filesystem::resize_file(image, 8 * 1024 * 1024);
    // -F is needed because the image is a plain file, not a block device.
    const child::Outcome made = child::run({.arguments = {mkntfs, "-q", "-F", "-f", image}});
    ASSERT_EQ(made.exitStatus, 0) << "mkntfs failed: " << made.standardError;
    // $UpCase is the volume's file number 10.
    const child::Outcome read = child::run({.arguments = {ntfscat, "-i", "10", image}});
    ASSERT_EQ(read.exitStatus, 0) << "ntfscat failed: " << read.standardError;
    const std::string& upcase = read.standardOutput;
    // Must stop the test here: the loop reads up to index 131071 unchecked.
    ASSERT_EQ(upcase.size(), 2 * codeUnitCount) << "$UpCase is not one little-endian unit per code unit";

    const UpperCase upperCase;
    Disagreements byUnit;
    Disagreements byName;
    std::string name;
    std::string form;
    std::string expectedForm;
    for (std::size_t unit = 0; unit < codeUnitCount; ++unit) {
        // Low byte first: for unit 0x61, bytes 194 and 195 are 41 00, giving U+0041.
        const auto upper = static_cast<char16_t>(static_cast<unsigned char>(upcase[2 * unit]) |
                                                 static_cast<unsigned char>(upcase[2 * unit + 1]) << 8);
        const char16_t ours = windowsUpperCase(static_cast<char16_t>(unit));
        if (ours != upper)
            byUnit.add("U+" + hex(unit) + ": windowsUpperCase gives U+" + hex(ours) + ", $UpCase U+" + hex(upper));
        // A lone surrogate has no valid UTF-8, so it is compared only as a unit.
        if (isSurrogate(unit))
            continue;
        // appendUtf8 adds to the end, so the reused strings are emptied first.
        name.clear();
        appendUtf8(static_cast<char32_t>(unit), name);
        expectedForm.clear();
        appendUtf8(upper, expectedForm);
        upperCase.formOf(name, form);
        if (form != expectedForm)
            byName.add("U+" + hex(unit) + ": formOf gives bytes " + hexBytes(form) + ", $UpCase U+" + hex(upper));
    }
    EXPECT_EQ(byUnit.count(), 0u) << "code units folded otherwise than in $UpCase:" << byUnit.shown();
    EXPECT_EQ(byName.count(), 0u) << "one-character names formed otherwise than in $UpCase:" << byName.shown();
}

}  // namespace
}  // namespace wrenfold
