/*
 * Mounts a small tree of bind mounts and asks for the mounts below a drive twice, once from the
 * kernel's listing by mount id and once from the whole mount table filtered here. Both answers are
 * reduced to sorted tuples, so they must agree entry by entry but not in order.
 */
#include "host/mount_listing.h"

#include "bind_mount.h"
#include "core/file_descriptor.h"
#include "host/descriptor_folder.h"
#include "host/mounts.h"
#include "mounted_image.h"
#include "temporary_directory.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

namespace wrenfold {
namespace {

using testing::BindMount;
using testing::TemporaryDirectory;

using Told = std::tuple<std::uint64_t, std::uint64_t, dev_t, std::string, std::string>;

// Sorted by id first; an entry told twice stays twice, so it would fail the comparison.
std::vector<Told> toldOf(const std::vector<MountEntry>& mounts)
{
    std::vector<Told> told;
    for (const MountEntry& entry : mounts)
        told.emplace_back(entry.id, entry.parentId, entry.device, entry.shownFolder, entry.mountPoint);
    std::sort(told.begin(), told.end());
    return told;
}

// The kernel's listing tells the mounts at and below a drive's own, nested
// ones too, as the mount table has them, numbered alike, and none
// elsewhere; past its bound of mounts it tells none, and the table is read.
TEST(MountListing, TellsTheMountsBelowADrivesMountAsTheMountTableDoes)
{
    const TemporaryDirectory host;
    for (const char* folder : {"drive", "its-folder", "shown", "elsewhere"})
        ASSERT_EQ(::mkdir((host / folder).c_str(), 0755), 0);
    // Each mount goes when its object does, in reverse order: nested before the one it lies in,
    // and all before the temporary folder.
    const BindMount drive(host / "its-folder", host / "drive");
    WRENFOLD_REQUIRE_MOUNTED(drive);
    const BindMount below(host / "shown", host / "drive/mounted");
    WRENFOLD_REQUIRE_MOUNTED(below);
    const BindMount nested(host / "elsewhere", host / "drive/mounted/nested");
    WRENFOLD_REQUIRE_MOUNTED(nested);
    // Shows the same folder as the mount below the drive, so only its place and numbers tell the
    // two apart.
    const BindMount outside(host / "shown", host / "elsewhere/mounted");
    WRENFOLD_REQUIRE_MOUNTED(outside);
    // Opened after the mount is made: a descriptor taken earlier would hold the folder underneath
    // it.
    const FileDescriptor root(::open((host / "drive").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    std::uint64_t listed = 0;
    if (!listedMountOf(root.get(), listed))
        GTEST_SKIP() << "the kernel lists no mounts by id here (Linux 6.8 and later do)";
    const std::string rootPath = DescriptorFolder::placeOf(root.get());

    std::vector<MountEntry> fromTheListing;
    ASSERT_TRUE(listMountsBelow(listed, rootPath, 8, fromTheListing).ok());
    std::vector<MountEntry> table;
    ASSERT_TRUE(readMountTable(table).ok());
    Mount driveMount;
    ASSERT_TRUE(mountOf(root.get(), driveMount).ok());
    std::vector<MountEntry> fromTheTable;
    for (const MountEntry& entry : table)
        if (entry.id == driveMount.id || isAtOrBelow(entry.mountPoint, rootPath))
            fromTheTable.push_back(entry);

    // Checked before comparing, as two empty lists would also be equal.
    ASSERT_EQ(fromTheListing.size(), 3u) << "the drive's own mount and the two below its root";
    EXPECT_EQ(toldOf(fromTheListing), toldOf(fromTheTable));
    // With two mounts below the root, a bound of 1 is exceeded, where 8 left room.
    std::vector<MountEntry> pastItsBound;
    EXPECT_FALSE(listMountsBelow(listed, rootPath, 1, pastItsBound).ok());
}

}  // namespace
}  // namespace wrenfold
