/*
 * Checks hostPath by table, then asks mountRootOf for the mount point of an open file, given its
 * descriptor and path. The mount tests depend on the machine: they first compare the st_dev
 * numbers from stat and skip where the file systems are not laid out as the expected text needs.
 */
#include "host_path.h"

#include "core/file_descriptor.h"
#include "temporary_directory.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

namespace wrenfold {
namespace {

struct HostPathCase {
    const char* name;
    std::string_view text;
    std::optional<std::string> expected;
};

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

TEST(MountRoot, IsTheMountPointOfTheLogsFileSystem)
{
    struct stat shm {};
    struct stat devices {};
    // With equal device numbers /dev/shm shares the file system of /dev, so it cannot be relied on
    // as a mount point.
    if (::stat("/dev/shm", &shm) != 0 || ::stat("/dev", &devices) != 0 || shm.st_dev == devices.st_dev)
        GTEST_SKIP() << "/dev/shm is not a file system of its own here";
    testing::TemporaryDirectory dir("/dev/shm");
    // The log lies two folders down, so the result must come from the mount and not from the log's
    // own folder.
    testing::writeFile(dir / "deep/er/MATCH.LOG", "");
    FileDescriptor log(::open((dir / "deep/er/MATCH.LOG").c_str(), O_RDONLY));
    EXPECT_EQ(mountRootOf(log.get(), dir / "deep/er/MATCH.LOG"), "/dev/shm/");
}

TEST(MountRoot, RootFileSystemIsASingleSlash)
{
    struct stat root {};
    ASSERT_EQ(::stat("/", &root), 0);
    for (const char* path : {"/usr/lib/os-release", "/usr/bin/env", "/etc/passwd"}) {
        struct stat file {};
        // A path may be absent, or lie on a separate file system such as a mounted /usr, where "/"
        // would be the wrong answer.
        if (::stat(path, &file) != 0 || file.st_dev != root.st_dev)
            continue;
        FileDescriptor fd(::open(path, O_RDONLY));
        EXPECT_EQ(mountRootOf(fd.get(), path), "/") << path;
        // One suitable file is enough; the skip below means none of the three qualified.
        return;
    }
    GTEST_SKIP() << "no known file on the root file system here";
}

}  // namespace
}  // namespace wrenfold
