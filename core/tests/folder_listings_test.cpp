/*
 * Pins down how FolderListings::find matches a name against a folder's entries and what it reports
 * when nothing matches. One test runs a table of folders and asks each question twice of the same
 * object, so a fresh reading and a kept listing must agree. The other asks about paths that are
 * absent or lead to a regular file.
 */
#include "folder_listings.h"

#include "temporary_directory.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace wrenfold {
namespace {

using testing::TemporaryDirectory;
using testing::writeFile;

struct FindCase {
    const char* name;
    std::vector<std::string> names;  // in the folder
    std::string lookedFor;
    // Compared with the returned name too, so a lookup that finds nothing must leave that name
    // empty.
    std::string found;  // empty when none is
};

TEST(FolderListings, FindsTheNameAsWrittenElseTheFirstInByteOrderOfTheSameUpperCase)
{
    // Upper-case ASCII sorts before lower-case: TRACK.BIN beats Track.bin at the second byte, R
    // (0x52) against r (0x72), though it is created last.
    const FindCase cases[] = {
        {"as written wins", {"README.TXT", "readme.txt"}, "readme.txt", "readme.txt"},
        {"first in byte order", {"track.bin", "Track.bin", "TRACK.BIN"}, "tRACK.BIN", "TRACK.BIN"},
        {"none of the same form", {"a.txt", "ab.txt"}, "B.TXT", ""},
        {"accented letters", {"canción.mp3"}, "CANCIÓN.MP3", "canción.mp3"},
        {"sharp s is not SS", {"straße.txt"}, "STRASSE.TXT", ""},
        {"sharp s stays sharp s", {"straße.txt"}, "STRAßE.TXT", "straße.txt"},
        {"not UTF-8 on disk: ASCII letters match", {"caf\xE9.txt"}, "CAF\xE9.TXT", "caf\xE9.txt"},
        {"not UTF-8 on disk: other bytes only as they are", {"caf\xE9.txt"}, "CAFÉ.TXT", ""},
    };
    for (const auto& row : cases) {
        const TemporaryDirectory folder;
        for (const std::string& name : row.names)
            writeFile(folder / name, "");
        // Past the clock tick of the folder's last change, so that its
        // listing is kept and the second look is answered from it.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // Declared outside the inner loop, since a new object would have no listing to keep for
        // the second look.
        FolderListings listings;
        for (const char* look : {"read", "kept"}) {
            const auto lookup = listings.find(folder.path(), row.lookedFor);
            const auto expected =
                row.found.empty() ? FolderListings::Outcome::NoSuchName : FolderListings::Outcome::Found;
            EXPECT_EQ(lookup.outcome, expected) << row.name << ", " << look;
            EXPECT_EQ(lookup.name, row.found) << row.name << ", " << look;
        }
    }
}

TEST(FolderListings, TellsAMissingFolderFromAFileInItsPlace)
{
    const TemporaryDirectory drive;
    writeFile(drive / "FILE", "");
    FolderListings listings;
    EXPECT_EQ(listings.find(drive / "absent", "A").outcome, FolderListings::Outcome::FolderMissing);
    // A path running through a regular file counts as a missing folder; the file itself, asked
    // next, counts as lacking the name.
    EXPECT_EQ(listings.find(drive / "FILE/under", "A").outcome, FolderListings::Outcome::FolderMissing);
    EXPECT_EQ(listings.find(drive / "FILE", "A").outcome, FolderListings::Outcome::NoSuchName);
}

}  // namespace
}  // namespace wrenfold
