#include "host/folder_watch.h"

#include "bind_mount.h"
#include "core/file_descriptor.h"
#include "mounted_image.h"
#include "temporary_directory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace wrenfold {
namespace {

using testing::BindMount;
using testing::TemporaryDirectory;
using testing::writeFile;

// prefix and then number, as the names of many folders or files.
std::string numbered(std::string_view prefix, std::size_t number)
{
    std::string name(prefix);
    name += std::to_string(number);
    return name;
}

FileDescriptor folderAt(const std::string& path)
{
    return FileDescriptor(::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
}

// What a call of changes reported, in order.
struct Reported {
    std::vector<int> folders;
    std::vector<std::string> mounts;
    int everything = 0;
};

Reported changesOf(FolderWatch& watch)
{
    Reported reported;
    watch.changes([&](int folder) { reported.folders.push_back(folder); },
                  [&](const std::string& mountPoint) { reported.mounts.push_back(mountPoint); },
                  [&] { ++reported.everything; });
    return reported;
}

TEST(FolderWatch, TellsOfNamesThatComeGoOrMoveInAWatchedFolder)
{
    const TemporaryDirectory root;
    writeFile(root / "folder/old.txt", "");
    const FileDescriptor rootFolder = folderAt(root.path());
    FolderWatch watch(rootFolder.get());
    const FileDescriptor folder = folderAt(root / "folder");
    const WatchHold held = watch.watch(folder.get());
    ASSERT_TRUE(held.isHeld()) << "no inotify watch to be had here (fs.inotify.max_user_watches reached?)";
    EXPECT_TRUE(changesOf(watch).folders.empty());
    for (const auto& change :
         {std::function<void()>([&] { writeFile(root / "folder/new.txt", ""); }),
          std::function<void()>([&] { ::unlink((root / "folder/new.txt").c_str()); }), std::function<void()>([&] {
              ::rename((root / "folder/old.txt").c_str(), (root / "folder/moved.txt").c_str());
          })}) {
        change();
        const Reported reported = changesOf(watch);
        ASSERT_FALSE(reported.folders.empty());
        EXPECT_EQ(reported.folders.front(), held.number());
    }
}

// A folder that goes ends its watch in the kernel: the watch is let go of
// here too, and what is held counts no more.
TEST(FolderWatch, LetsGoOfAWatchTheKernelEnded)
{
    const TemporaryDirectory root;
    ASSERT_EQ(::mkdir((root / "folder").c_str(), 0755), 0);
    const FileDescriptor rootFolder = folderAt(root.path());
    FolderWatch watch(rootFolder.get());
    {
        // Not held open, which would keep the folder in the kernel's memory.
        const WatchHold held = watch.watch(folderAt(root / "folder").get());
        ASSERT_TRUE(held.isHeld());
        ASSERT_EQ(::rmdir((root / "folder").c_str()), 0);
        changesOf(watch);
        EXPECT_EQ(watch.count(), 0u);
    }
    EXPECT_EQ(watch.count(), 0u);
}

// Past the kernel's queue of changes, which ones were lost cannot be told:
// everything counts as changed.
TEST(FolderWatch, ChangesLostToAFullQueueCountAsEverything)
{
    const TemporaryDirectory root;
    const FileDescriptor rootFolder = folderAt(root.path());
    FolderWatch watch(rootFolder.get());
    const WatchHold held = watch.watch(rootFolder.get());
    ASSERT_TRUE(held.isHeld());
    int queued = 16384;
    if (FILE* limit = std::fopen("/proc/sys/fs/inotify/max_queued_events", "r")) {
        if (std::fscanf(limit, "%d", &queued) != 1)
            queued = 16384;
        std::fclose(limit);
    }
    // Each name made is one change, and one more is past the queue.
    for (int name = 0; name <= queued; ++name) {
        const int made = ::open((root / numbered("f", static_cast<std::size_t>(name))).c_str(),
                                O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE(made, 0);
        ::close(made);
    }
    EXPECT_GE(changesOf(watch).everything, 1);
}

// Each way of looking into a change of the mount table tells the same.
class FolderWatchOfMounts : public ::testing::TestWithParam<FolderWatch::MountReading> {};

INSTANTIATE_TEST_SUITE_P(EachWayOfReadingMounts, FolderWatchOfMounts,
                         ::testing::Values(FolderWatch::MountReading::ListingWherePossible,
                                           FolderWatch::MountReading::WholeTable),
                         [](const auto& reading) {
                             return reading.param == FolderWatch::MountReading::WholeTable ? "WholeTable" : "Listing";
                         });

// Mounts elsewhere on the machine, as container hosts and automounters make
// all day, tell of nothing; a mount below the drive's root is told by its
// mount point, when it comes and when it goes, and so is one below that.
TEST_P(FolderWatchOfMounts, TellsOfMountsBelowTheRootAndOfNoneElsewhere)
{
    const TemporaryDirectory host;
    for (const char* folder : {"its-folder", "elsewhere", "shown"})
        ASSERT_EQ(::mkdir((host / folder).c_str(), 0755), 0);
    // A drive of its own, as a stick is, with few mounts below it.
    const BindMount drive(host / "its-folder", host / "drive");
    WRENFOLD_REQUIRE_MOUNTED(drive);
    const FileDescriptor root = folderAt(host / "drive");
    FolderWatch watch(root.get(), GetParam());
    ASSERT_FALSE(watch.rootPath().empty());
    // As what is kept of the root would hold it.
    const WatchHold held = watch.watch(root.get());
    ASSERT_TRUE(held.isHeld());
    {
        const BindMount elsewhere(host / "shown", host / "elsewhere/mounted");
        WRENFOLD_REQUIRE_MOUNTED(elsewhere);
        const Reported reported = changesOf(watch);
        EXPECT_TRUE(reported.mounts.empty());
        EXPECT_EQ(reported.everything, 0);
    }
    const std::string below = watch.rootPath() + "/mounted";
    {
        const BindMount belowTheRoot(host / "shown", host / "drive/mounted");
        WRENFOLD_REQUIRE_MOUNTED(belowTheRoot);
        Reported reported = changesOf(watch);
        EXPECT_EQ(reported.mounts, std::vector<std::string>{below});
        EXPECT_EQ(reported.everything, 0);
        const BindMount nested(host / "elsewhere", host / "drive/mounted/nested");
        WRENFOLD_REQUIRE_MOUNTED(nested);
        reported = changesOf(watch);
        EXPECT_EQ(reported.mounts, std::vector<std::string>{below + "/nested"});
        EXPECT_EQ(reported.everything, 0);
    }
    const Reported reported = changesOf(watch);
    EXPECT_EQ(reported.mounts, (std::vector<std::string>{below, below + "/nested"})) << "the unmounts";
}

// Once the drive's own mount goes, nothing kept of it can be trusted.
TEST_P(FolderWatchOfMounts, TheDrivesOwnMountGoingCountsAsEverything)
{
    const TemporaryDirectory host;
    ASSERT_EQ(::mkdir((host / "shown").c_str(), 0755), 0);
    std::optional<BindMount> drive(std::in_place, host / "shown", host / "drive");
    WRENFOLD_REQUIRE_MOUNTED(*drive);
    const FileDescriptor root = folderAt(host / "drive");
    FolderWatch watch(root.get(), GetParam());
    const WatchHold held = watch.watch(root.get());
    ASSERT_TRUE(held.isHeld());
    EXPECT_EQ(changesOf(watch).everything, 0);
    drive.reset();
    EXPECT_EQ(changesOf(watch).everything, 1);
}

// While no watch is held nothing is kept to touch, and nothing is asked; a
// mount that came meanwhile is told once a watch is held, not lost.
TEST_P(FolderWatchOfMounts, AMountWhileNoWatchIsHeldIsToldOnceOneIs)
{
    const TemporaryDirectory host;
    ASSERT_EQ(::mkdir((host / "its-folder").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((host / "shown").c_str(), 0755), 0);
    const BindMount drive(host / "its-folder", host / "drive");
    WRENFOLD_REQUIRE_MOUNTED(drive);
    const FileDescriptor root = folderAt(host / "drive");
    FolderWatch watch(root.get(), GetParam());
    const BindMount belowTheRoot(host / "shown", host / "drive/mounted");
    WRENFOLD_REQUIRE_MOUNTED(belowTheRoot);
    EXPECT_TRUE(changesOf(watch).mounts.empty());
    const WatchHold held = watch.watch(root.get());
    ASSERT_TRUE(held.isHeld());
    EXPECT_EQ(changesOf(watch).mounts, std::vector<std::string>{watch.rootPath() + "/mounted"});
}

// There are never more than mostWatches watches, however many folders are
// watched.
TEST(FolderWatch, HoldsNoMoreThanItsBound)
{
    const TemporaryDirectory root;
    const FileDescriptor rootFolder = folderAt(root.path());
    FolderWatch watch(rootFolder.get());
    std::vector<WatchHold> holds;
    for (std::size_t folder = 0; folder <= FolderWatch::mostWatches; ++folder) {
        const std::string name = root / numbered("d", folder);
        ASSERT_EQ(::mkdir(name.c_str(), 0755), 0);
        holds.push_back(watch.watch(folderAt(name).get()));
    }
    EXPECT_EQ(watch.count(), FolderWatch::mostWatches);
    EXPECT_FALSE(holds.back().isHeld());
    EXPECT_FALSE(watch.hasRoomFor(1));
    holds.front() = {};
    EXPECT_TRUE(watch.hasRoomFor(1));
}

}  // namespace
}  // namespace wrenfold
