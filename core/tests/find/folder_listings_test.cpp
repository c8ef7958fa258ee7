#include "find/folder_listings.h"

#include "core/file_descriptor.h"
#include "host/folder_watch.h"
#include "mounted_image.h"
#include "temporary_directory.h"

#include <fcntl.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace wrenfold {
namespace {

using testing::FileSystemKind;
using testing::MountedImage;
using testing::TemporaryDirectory;
using testing::writeFile;

FileDescriptor folderAt(const std::string& path)
{
    return FileDescriptor(::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
}

struct FindCase {
    const char* name;
    std::vector<std::string> names;  // in the folder
    std::string lookedFor;
    std::string found;  // empty when none is
};

TEST(FolderListings, FindsTheNameAsWrittenElseTheFirstInByteOrderOfTheSameUpperCase)
{
    const FindCase cases[] = {
        {"as written wins", {"README.TXT", "readme.txt"}, "readme.txt", "readme.txt"},
        // Made in both orders: a folder lists names in the order they were
        // made, or in the reverse order, or by hash.
        {"first in byte order, made last", {"track.bin", "Track.bin", "TRACK.BIN"}, "tRACK.BIN", "TRACK.BIN"},
        {"first in byte order, made first", {"TRACK.BIN", "Track.bin", "track.bin"}, "tRACK.BIN", "TRACK.BIN"},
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
        const FileDescriptor held = folderAt(folder.path());
        FolderWatch watch(held.get());
        FolderListings listings(watch);
        const WatchHold watched = watch.watch(held.get());
        for (const char* look : {"read", "kept"}) {
            std::string_view found;
            EXPECT_TRUE(listings.find(held.get(), false, watched, row.lookedFor, found).ok())
                << row.name << ", " << look;
            EXPECT_EQ(found, row.found) << row.name << ", " << look;
        }
    }
}

// FAT keeps a folder's times in steps of two seconds, so that a name made
// right after a listing was read leaves them as they were: only the watch
// tells the listing from what the folder now holds.
TEST(FolderListings, SeesANameMadeWhereTheFolderTimesDoNotChange)
{
    const MountedImage image(FileSystemKind::Fat32);
    WRENFOLD_REQUIRE_MOUNTED(image);
    writeFile(image.mountPoint() + "/OLD.TXT", "");
    const FileDescriptor held = folderAt(image.mountPoint());
    FolderWatch watch(held.get());
    FolderListings listings(watch);
    const WatchHold watched = watch.watch(held.get());
    if (!watched.isHeld())
        GTEST_SKIP() << "no inotify watch to be had here (fs.inotify.max_user_watches reached?), "
                        "and only a watch tells this change";
    std::string_view found;
    ASSERT_TRUE(listings.find(held.get(), false, watched, "NEW.TXT", found).ok());
    ASSERT_EQ(found, "");
    writeFile(image.mountPoint() + "/new.txt", "");
    watch.changes([&](int changed) { listings.changed(changed); }, [](const std::string&) {},
                  [&] { listings.dropAll(); });
    ASSERT_TRUE(listings.find(held.get(), false, watched, "NEW.TXT", found).ok());
    EXPECT_EQ(found, "new.txt");
}

}  // namespace
}  // namespace wrenfold
