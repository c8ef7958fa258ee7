// The one walk, the handle it gives and the way it keeps, each step pinned
// on a small tree: a folder taken as the drive's root, host files beside it.
#include "host/drive_root.h"
#include "host/walk_stack.h"

#include "child_process/child_process.h"
#include "child_process/refused_system_call.h"
#include "core/file_descriptor.h"
#include "hidden_proc.h"
#include "host/file_identity.h"
#include "temporary_directory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace wrenfold {
namespace {

using testing::readFile;
using testing::TemporaryDirectory;
using testing::writeFile;

// A path below the root and its content, or "->" and a link's target.
using Files = std::vector<std::pair<std::string, std::string>>;

void lay(const std::string& at, const Files& files)
{
    for (const auto& [path, content] : files) {
        const std::string where = at + "/" + path;
        std::filesystem::create_directories(std::filesystem::path(where).parent_path());
        if (content.starts_with("->"))
            ASSERT_EQ(::symlink(content.c_str() + 2, where.c_str()), 0) << path;
        else
            writeFile(where, content);
    }
}

// What the handle holds: a file's content, "dir" for a folder, or why there is none.
std::string heldBy(const Status& found, const Handle& handle)
{
    if (found.code() == Status::Code::NotFound)
        return "not found";
    if (!found.ok())
        return std::string("failed: ") + found.cause();
    if (S_ISDIR(handle.status().st_mode))
        return "dir";
    FileDescriptor file;
    if (const Status opened = handle.reopen(O_RDONLY, file); !opened.ok())
        return std::string("not opened: ") + opened.cause();
    std::string content(64, '\0');
    const ssize_t got = ::read(file.get(), content.data(), content.size());
    content.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    return content;
}

// A drive at dir/drive, with a host file beside it at dir/host.txt.
struct WalkFixture {
    WalkFixture()
    {
        writeFile(dir / "host.txt", "host");
        std::filesystem::create_directory(dir / "drive");
        EXPECT_TRUE(drive.openRoot(dir / "drive").ok());
    }
    std::string walkFromTheRoot(std::string_view path, unsigned flags = followLastLink)
    {
        FolderWalk exactly;
        Handle found;
        const Status walked = drive.walk({drive.fd()}, path, flags, exactly, found);
        return heldBy(walked, found);
    }

    TemporaryDirectory dir;
    DriveRoot drive;
};

struct WalkCase {
    const char* name;
    Files files;
    std::string path;
    std::string held;
};

TEST(Walker, StaysInsideTheDrive)
{
    const WalkCase cases[] = {
        {"a name", {{"a/f", "f"}}, "a/f", "f"},
        {"dot-dot at the root stays there", {{"f", "root f"}}, "../../f", "root f"},
        {"dot-dot goes back to the folder before", {{"a/b/x", "x"}, {"a/f", "a f"}}, "a/b/../f", "a f"},
        {"an absolute link is read from the root, not from its folder",
         {{"b/f", "root b"}, {"a/b/f", "a b"}, {"a/abs", "->/b/f"}},
         "a/abs",
         "root b"},
        {"a relative link is read from its folder", {{"a/b/f", "a b"}, {"a/rel", "->b/f"}}, "a/rel", "a b"},
        {"a link that climbs out stays at the root", {{"f", "root f"}, {"a/up", "->../../../f"}}, "a/up", "root f"},
        {"a link to the host's file stays inside", {{"up", "->../host.txt"}}, "up", "not found"},
        {"dot-dot after a link climbs from the link's target",
         {{"a/b/c/x", "x"}, {"a/b/f", "b f"}, {"link", "->a/b/c"}},
         "link/../f",
         "b f"},
        {"a link followed only where asked", {{"f", "f"}, {"l", "->f"}}, "l", "f"},
    };
    for (const auto& row : cases) {
        WalkFixture fixture;
        lay(fixture.dir / "drive", row.files);
        EXPECT_EQ(fixture.walkFromTheRoot(row.path), row.held) << row.name;
    }
}

// Inside a drive whose root holds /proc, the kernel's magic links, which lead
// anywhere, are refused, whether met on the way or at its end.
TEST(Walker, RefusesTheKernelsMagicLinksInsideTheDrive)
{
    DriveRoot drive;
    ASSERT_TRUE(drive.openRoot("/").ok());
    for (const char* path : {"proc/self/cwd", "proc/self/root/etc", "proc/self/exe"}) {
        FolderWalk exactly;
        Handle found;
        const Status walked = drive.walk({drive.fd()}, path, followLastLink, exactly, found);
        EXPECT_EQ(walked.errorNumber(), ELOOP) << path << ": " << walked.cause();
    }
}

TEST(Walker, ALinkLoopEndsAfterAsManyLinksAsTheKernelFollows)
{
    WalkFixture fixture;
    lay(fixture.dir / "drive", {{"a", "->b"}, {"b", "->a"}, {"f", "f"}});
    // A chain of 40 links is followed; one more is not, as the kernel does.
    std::string previous = "f";
    for (int link = 1; link <= 41; ++link) {
        const std::string name = std::string("l").append(std::to_string(link));
        ASSERT_EQ(::symlink(previous.c_str(), (fixture.dir / ("drive/" + name)).c_str()), 0);
        previous = name;
    }
    EXPECT_EQ(fixture.walkFromTheRoot("a"),
              "failed: find the path inside the drive: Too many levels of symbolic links");
    EXPECT_EQ(fixture.walkFromTheRoot("l40"), "f");
    EXPECT_TRUE(fixture.walkFromTheRoot("l41").starts_with("failed")) << fixture.walkFromTheRoot("l41");
}

// A walk that starts at a folder found before may not climb above it: only
// a walk from the root can tell where that leads.
TEST(Walker, DotDotAboveAFoundFolderEndsTheWalkForOneFromTheRoot)
{
    WalkFixture fixture;
    lay(fixture.dir / "drive", {{"a/f", "a f"}, {"f", "root f"}});
    const FileDescriptor found(::open((fixture.dir / "drive/a").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    FolderWalk exactly;
    Handle handle;
    const Status walked =
        fixture.drive.walk({found.get(), WalkStart::AboveStart::Fails}, "../f", followLastLink, exactly, handle);
    EXPECT_TRUE(climbedAboveStart(walked)) << walked.cause();
    EXPECT_EQ(heldBy(fixture.drive.walk({found.get(), WalkStart::AboveStart::Fails}, "f", 0, exactly, handle), handle),
              "a f");
}

// Where the kernel refuses openat2, as an older kernel (ENOSYS) or a
// sandbox's filter (EPERM, or ENOSYS) does, the walk finds the same.
TEST(Walker, FindsTheSameWhereTheKernelRefusesOpenat2)
{
    for (const int refusal : {ENOSYS, EPERM}) {
        WalkFixture fixture;
        lay(fixture.dir / "drive", {{"b/f", "root b"}, {"a/abs", "->/b/f"}, {"a/up", "->../../host.txt"}});
        const child::Outcome outcome = child::runBody([&] {
            if (!child::refuseSystemCall(SYS_openat2, refusal))
                return 125;
            DriveRoot drive;
            if (!drive.openRoot(fixture.dir / "drive").ok() || drive.kernelResolves())
                return 1;
            Handle found;
            const bool abs = heldBy(drive.find("a/abs", true, found), found) == "root b";
            const bool up = heldBy(drive.find("a/up", true, found), found) == "not found";
            return abs && up ? 0 : 2;
        });
        EXPECT_EQ(outcome.exitStatus, 0) << "refused with " << refusal;
    }
}

// The user's own path is resolved as the kernel resolves it, links and ".."
// alike, until a link that lies on the drive: from there on inside it.
TEST(Walker, TheUsersPathSwitchesToInsideTheDriveAtALinkOnIt)
{
    WalkFixture fixture;
    std::filesystem::create_directories(fixture.dir / "elsewhere/out");
    lay(fixture.dir / "drive", {{"sub/x", "x"}, {"sub/up", "->../../../elsewhere"}, {"sub/abs", "->/sub"}});
    ASSERT_EQ(::symlink((fixture.dir / "drive").c_str(), (fixture.dir / "mine").c_str()), 0);
    ASSERT_EQ(::symlink("elsewhere/out", (fixture.dir / "rel").c_str()), 0);
    const auto outputAt = [&](const std::string& typed) -> std::string {
        FileDescriptor folder;
        bool readable = false;
        const Status opened = fixture.drive.openOutputFolder(typed, folder, readable);
        if (!opened.ok())
            return opened.cause();
        struct stat reached {};
        ::fstat(folder.get(), &reached);
        for (const char* place : {"drive", "drive/sub", "elsewhere", "elsewhere/out"}) {
            struct stat candidate {};
            if (::stat((fixture.dir / place).c_str(), &candidate) == 0 && sameFile(reached, candidate))
                return place;
        }
        return "somewhere else";
    };
    // The user's own link, with its own "..", as the kernel means it.
    EXPECT_EQ(outputAt(fixture.dir / "rel"), "elsewhere/out");
    EXPECT_EQ(outputAt(fixture.dir / "drive/../elsewhere"), "elsewhere");
    // Through the user's link to the drive, then the drive's own links.
    EXPECT_EQ(outputAt(fixture.dir / "mine/sub/abs"), "drive/sub");
    // The drive's link climbs out of it only as far as its root, where the
    // walk came through the root itself and where it came by the user's link.
    EXPECT_EQ(outputAt(fixture.dir / "drive/sub/up"), "open the output directory: No such file or directory");
    EXPECT_EQ(outputAt(fixture.dir / "mine/sub/up"), "open the output directory: No such file or directory");
    EXPECT_EQ(outputAt(fixture.dir / "drive/sub/up/.."), "open the output directory: No such file or directory");
}

// The way keeps only its newest folders open, and opens older ones again by
// their names when ".." comes back to them, to the very same folders.
TEST(WalkStack, HoldsItsNewestFoldersAndReopensTheOlderOnesOnTheWayBack)
{
    const TemporaryDirectory dir;
    constexpr int depth = 3 * WalkStack::heldFolders;
    std::string path = dir.path();
    std::vector<struct stat> levels;
    for (int level = 0; level < depth; ++level) {
        path += "/d" + std::to_string(level);
        ASSERT_EQ(::mkdir(path.c_str(), 0755), 0);
        struct stat status {};
        ::stat(path.c_str(), &status);
        levels.push_back(status);
    }
    const FileDescriptor bottom(::open(dir.path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    const auto openCount = [] { return std::distance(std::filesystem::directory_iterator("/proc/self/fd"), {}); };
    const auto before = openCount();
    WalkStack way(bottom.get(), false);
    for (int level = 0; level < depth; ++level) {
        const std::string name = std::string("d").append(std::to_string(level));
        way.push(FileDescriptor(::openat(way.folder(), name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)), name, false,
                 false);
    }
    EXPECT_EQ(openCount() - before, static_cast<long>(WalkStack::heldFolders));
    for (int level = depth - 1; level >= 0; --level) {
        struct stat held {};
        ASSERT_EQ(::fstat(way.folder(), &held), 0) << level;
        EXPECT_TRUE(sameFile(held, levels[static_cast<std::size_t>(level)])) << "level " << level;
        ASSERT_TRUE(way.pop().ok()) << level;
    }
    EXPECT_TRUE(way.atBottom());
    EXPECT_LE(openCount() - before, static_cast<long>(WalkStack::heldFolders));
}

// Letting go of folders for want of descriptors keeps the newest, and the
// way back still reaches every folder.
TEST(WalkStack, LetsGoOfItsOlderFoldersWhenDescriptorsRunShort)
{
    const TemporaryDirectory dir;
    ASSERT_EQ(::mkdir((dir / "a").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((dir / "a/b").c_str(), 0755), 0);
    const FileDescriptor bottom(::open(dir.path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    WalkStack way(bottom.get(), false);
    way.push(FileDescriptor(::openat(bottom.get(), "a", O_PATH | O_DIRECTORY | O_CLOEXEC)), "a", false, false);
    way.push(FileDescriptor(::openat(way.folder(), "b", O_PATH | O_DIRECTORY | O_CLOEXEC)), "b", false, false);
    EXPECT_TRUE(way.letGoOfOldest());
    EXPECT_FALSE(way.letGoOfOldest()) << "the newest folder is never let go of";
    ASSERT_TRUE(way.pop().ok());
    struct stat held {};
    struct stat a {};
    ASSERT_EQ(::fstat(way.folder(), &held), 0);
    ::stat((dir / "a").c_str(), &a);
    EXPECT_TRUE(sameFile(held, a));
}

// The drive's root, where a user's path came through it, is where the
// drive's own links stop climbing; the folders before it are not the drive's.
TEST(WalkStack, RebasesAtTheRootItCameThrough)
{
    const TemporaryDirectory dir;
    ASSERT_EQ(::mkdir((dir / "root").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((dir / "root/sub").c_str(), 0755), 0);
    const FileDescriptor bottom(::open(dir.path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    WalkStack way(bottom.get(), false);
    way.push(FileDescriptor(::openat(bottom.get(), "root", O_PATH | O_DIRECTORY | O_CLOEXEC)), "root", false, true);
    way.push(FileDescriptor(::openat(way.folder(), "sub", O_PATH | O_DIRECTORY | O_CLOEXEC)), "sub", false, false);
    EXPECT_TRUE(way.holdsRoot());
    EXPECT_FALSE(way.atRoot());
    ASSERT_TRUE(way.rebaseAtRoot().ok());
    EXPECT_EQ(way.depth(), 1u);
    ASSERT_TRUE(way.pop().ok());
    EXPECT_TRUE(way.atBottom());
    EXPECT_TRUE(way.atRoot());
}

// The handle opens nothing but a regular file off pseudo file systems, and
// without /proc only the very file it found, by its name.
TEST(Handle, ReopensOnlyTheRegularFileItFound)
{
    WalkFixture fixture;
    lay(fixture.dir / "drive", {{"f", "f"}, {"folder/x", "x"}});
    ASSERT_EQ(::mkfifo((fixture.dir / "drive/fifo").c_str(), 0644), 0);
    const auto reopenCause = [&](const std::string& path) {
        Handle found;
        if (const Status looked = fixture.drive.find(path, true, found); !looked.ok())
            return looked.cause();
        FileDescriptor file;
        const Status opened = found.reopen(O_RDONLY, file);
        return opened.ok() ? std::string("opened") : opened.cause();
    };
    EXPECT_EQ(reopenCause("f"), "opened");
    EXPECT_EQ(reopenCause("folder"), "open the file by its descriptor: it is not a regular file");
    EXPECT_EQ(reopenCause("fifo"), "open the file by its descriptor: it is not a regular file");
    DriveRoot onProc;
    ASSERT_TRUE(onProc.openRoot("/proc/self").ok());
    Handle status;
    ASSERT_TRUE(onProc.find("status", true, status).ok());
    FileDescriptor file;
    EXPECT_EQ(status.reopen(O_RDONLY, file).cause(), "open the file by its descriptor: it is on a pseudo file system");

    // Without /proc: by its name, and only while the name is still that file.
    const child::Outcome outcome = child::runBody([&] {
        if (!testing::hideProc())
            return 125;
        DriveRoot drive;
        Handle found;
        if (!drive.openRoot(fixture.dir / "drive").ok() || !drive.find("f", true, found).ok())
            return 1;
        FileDescriptor same;
        if (!found.reopen(O_RDONLY, same).ok())
            return 2;
        ::rename((fixture.dir / "drive/folder/x").c_str(), (fixture.dir / "drive/f").c_str());
        FileDescriptor other;
        return found.reopen(O_RDONLY, other).ok() ? 3 : 0;
    });
    if (outcome.exitStatus == 125)
        GTEST_SKIP() << "cannot hide /proc here";
    EXPECT_EQ(outcome.exitStatus, 0);
}

}  // namespace
}  // namespace wrenfold
