/*
 * Exercises mounted images end to end: a parameterised test writes a file, remounts and reads it
 * back on each file system kind, and an XFS test shuts the file system down before its data is
 * flushed. Both stop at the macro when there is no mount, so nothing is written into the bare
 * folder underneath.
 */
#include "mounted_image.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

namespace wrenfold::testing {
namespace {

struct KindCase {
    const char* name;
    FileSystemKind kind;
};

class MountedImageTest : public ::testing::TestWithParam<KindCase> {};

bool isMountPoint(const std::string& path)
{
    struct stat folder {};
    struct stat parent {};
    return ::stat(path.c_str(), &folder) == 0 && ::stat((path + "/..").c_str(), &parent) == 0 &&
           folder.st_dev != parent.st_dev;
}

TEST_P(MountedImageTest, KeepsWhatIsWrittenAcrossARemountAndUnmountsWhenDone)
{
    // Declared outside the block because the path is checked after the image's destructor has run.
    std::string mountPoint;
    {
        MountedImage image(GetParam().kind);
        WRENFOLD_REQUIRE_MOUNTED(image);
        mountPoint = image.mountPoint();
        writeFile(mountPoint + "/folder/kept.txt", "kept");
        ASSERT_TRUE(image.remount());
        EXPECT_EQ(readFile(mountPoint + "/folder/kept.txt"), "kept");
    }
    // The temporary folder is normally gone by now, so stat() fails and the answer is false. A
    // mount left behind would still show a device number different from its parent's.
    EXPECT_FALSE(isMountPoint(mountPoint));
}

INSTANTIATE_TEST_SUITE_P(EachFileSystem, MountedImageTest,
                         ::testing::Values(KindCase{"Xfs", FileSystemKind::Xfs}, KindCase{"Ntfs", FileSystemKind::Ntfs},
                                           KindCase{"Exfat", FileSystemKind::Exfat},
                                           KindCase{"Fat32", FileSystemKind::Fat32}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MountedXfsImage, ShutDownLosesWhatWasNotOnTheDisk)
{
    MountedImage image(FileSystemKind::Xfs);
    WRENFOLD_REQUIRE_MOUNTED(image);
    writeFile(image.mountPoint() + "/unflushed.txt", "unflushed");
    ASSERT_TRUE(image.shutDown());
    ASSERT_TRUE(image.remount());
    // readFile() returns an empty string for a missing file as well as for one without data, so
    // either form of the loss passes.
    EXPECT_EQ(readFile(image.mountPoint() + "/unflushed.txt"), "");
}

}  // namespace
}  // namespace wrenfold::testing
