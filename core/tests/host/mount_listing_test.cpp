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

// A mount as both ways tell it, its parent by mount point: ids differ
// between the two.
using Told = std::tuple<std::string, std::string, dev_t, std::string>;

std::vector<Told> toldOf(const std::vector<MountEntry>& mounts)
{
    std::vector<Told> told;
    for (const MountEntry& entry : mounts) {
        const MountEntry* parent = findMount(mounts, entry.parentId);
        told.emplace_back(entry.mountPoint, entry.shownFolder, entry.device, parent ? parent->mountPoint : "");
    }
    std::sort(told.begin(), told.end());
    return told;
}

// The kernel's listing tells the mounts at and below a folder, nested ones
// too, as the mount table has them, and none elsewhere.
TEST(MountListing, TellsTheMountsBelowAFolderAsTheMountTableDoes)
{
    const TemporaryDirectory host;
    ASSERT_EQ(::mkdir((host / "drive").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((host / "shown").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((host / "elsewhere").c_str(), 0755), 0);
    const BindMount below(host / "shown", host / "drive/mounted");
    WRENFOLD_REQUIRE_MOUNTED(below);
    const BindMount nested(host / "elsewhere", host / "drive/mounted/nested");
    WRENFOLD_REQUIRE_MOUNTED(nested);
    const BindMount outside(host / "shown", host / "elsewhere/mounted");
    WRENFOLD_REQUIRE_MOUNTED(outside);
    const FileDescriptor root(::open((host / "drive").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    std::uint64_t listed = 0;
    if (!listedMountOf(root.get(), listed))
        GTEST_SKIP() << "the kernel lists no mounts by id here (Linux 6.8 and later do)";
    const std::string rootPath = DescriptorFolder::placeOf(root.get());

    std::vector<MountEntry> fromTheListing;
    ASSERT_TRUE(listMountsBelow(listed, rootPath, fromTheListing).ok());
    std::vector<MountEntry> table;
    ASSERT_TRUE(readMountTable(table).ok());
    Mount drive;
    ASSERT_TRUE(mountOf(root.get(), drive).ok());
    std::vector<MountEntry> fromTheTable;
    for (const MountEntry& entry : table)
        if (entry.id == drive.id || isAtOrBelow(entry.mountPoint, rootPath))
            fromTheTable.push_back(entry);

    ASSERT_EQ(fromTheListing.size(), 3u) << "the drive's own mount and the two below its root";
    EXPECT_EQ(toldOf(fromTheListing), toldOf(fromTheTable));
}

}  // namespace
}  // namespace wrenfold
