// What the matcher keeps of the drive's folders, within its bounds: every
// folder up to the watch bound, a few of them held open, the last of a long
// way, and room for the next step once the bound is reached.
#include "find/letter_case_matcher.h"

#include "host/drive_root.h"
#include "temporary_directory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

namespace wrenfold {
namespace {

using testing::TemporaryDirectory;
using testing::writeFile;

// A drive of folders Folder0 ... each with a file, and its matcher.
struct KeptFixture {
    explicit KeptFixture(int folders)
    {
        for (int folder = 0; folder < folders; ++folder)
            writeFile(drive / ("Folder" + std::to_string(folder) + "/file.bin"), std::to_string(folder));
        EXPECT_TRUE(root.openRoot(drive.path()).ok());
        matcher = std::make_unique<LetterCaseMatcher>(root);
    }
    // What the upper-case spelling names, or why nothing.
    std::string content(const std::string& path)
    {
        matcher->lookForChanges();
        Handle found;
        const Status status = matcher->find(path, true, found);
        if (!status.ok())
            return status.cause();
        FileDescriptor file;
        if (!found.reopen(O_RDONLY, file).ok())
            return "not opened";
        char text[16];
        const ssize_t got = ::read(file.get(), text, sizeof text);
        return std::string(text, got > 0 ? static_cast<std::size_t>(got) : 0);
    }
    std::string upperCase(int folder) const { return "FOLDER" + std::to_string(folder) + "/FILE.BIN"; }

    TemporaryDirectory drive;
    DriveRoot root;
    std::unique_ptr<LetterCaseMatcher> matcher;
};

// Every folder is kept, though only a few are held open; those let go of are
// opened again when their entries come back round.
TEST(LetterCaseMatcher, KeepsEveryFolderAndHoldsOnlyAFewOpen)
{
    constexpr int folders = 200;
    KeptFixture fixture(folders);
    for (int round = 0; round < 2; ++round) {
        for (int folder = 0; folder < folders; ++folder)
            EXPECT_EQ(fixture.content(fixture.upperCase(folder)), std::to_string(folder)) << folder;
        EXPECT_EQ(fixture.matcher->keptFolders(), static_cast<std::size_t>(folders));
        EXPECT_LE(fixture.matcher->heldFolders(), LetterCaseMatcher::mostHeldFolders);
    }
    // A file missing from any of them is known to be missing without a look.
    for (int folder = 0; folder < folders; ++folder) {
        fixture.matcher->lookForChanges();
        EXPECT_EQ(fixture.content("FOLDER" + std::to_string(folder) + "/NOPE.BIN"),
                  "find the path inside the drive: No such file or directory");
        EXPECT_EQ(fixture.matcher->knownPath("FOLDER" + std::to_string(folder) + "/NOPE.BIN"),
                  LetterCaseMatcher::Known::Missing)
            << folder;
    }
}

// Of a way longer than mostKeptOfAWay, only its last folders are kept.
TEST(LetterCaseMatcher, KeepsTheLastFoldersOfALongWay)
{
    const TemporaryDirectory drive;
    std::string folders = drive.path();
    std::string spelled;
    for (int level = 0; level < 100; ++level) {
        folders += "/d";
        spelled += spelled.empty() ? "D" : "/D";
        ASSERT_EQ(::mkdir(folders.c_str(), 0755), 0);
    }
    writeFile(folders + "/file.bin", "deep");
    DriveRoot root;
    ASSERT_TRUE(root.openRoot(drive.path()).ok());
    LetterCaseMatcher matcher(root);
    matcher.lookForChanges();
    Handle found;
    ASSERT_TRUE(matcher.find(spelled + "/FILE.BIN", true, found).ok());
    EXPECT_EQ(matcher.keptFolders(), LetterCaseMatcher::mostKeptOfAWay);
    EXPECT_LE(matcher.heldFolders(), LetterCaseMatcher::mostHeldFolders);
}

// Past the watch bound the least recently used folders make room: the
// folders of the newest entries are still kept with their names.
TEST(LetterCaseMatcher, MakesRoomForTheNewestFoldersAtTheWatchBound)
{
    constexpr int folders = static_cast<int>(FolderWatch::mostWatches) + 300;
    KeptFixture fixture(folders);
    for (int folder = 0; folder < folders; ++folder)
        ASSERT_EQ(fixture.content("FOLDER" + std::to_string(folder) + "/NOPE.BIN"),
                  "find the path inside the drive: No such file or directory")
            << folder;
    EXPECT_LE(fixture.matcher->keptFolders(), FolderWatch::mostWatches);
    for (int folder = folders - 10; folder < folders; ++folder)
        EXPECT_EQ(fixture.matcher->knownPath("FOLDER" + std::to_string(folder) + "/NOPE.BIN"),
                  LetterCaseMatcher::Known::Missing)
            << folder;
}

// A name made in a kept folder is found at the next entry: the folder's
// watch told of it.
TEST(LetterCaseMatcher, SeesANameMadeInAKeptFolder)
{
    KeptFixture fixture(1);
    EXPECT_EQ(fixture.content("FOLDER0/NEW.BIN"), "find the path inside the drive: No such file or directory");
    EXPECT_EQ(fixture.matcher->knownPath("FOLDER0/NEW.BIN"), LetterCaseMatcher::Known::Missing);
    writeFile(fixture.drive / "Folder0/new.bin", "new");
    EXPECT_EQ(fixture.content("FOLDER0/NEW.BIN"), "new");
}

}  // namespace
}  // namespace wrenfold
