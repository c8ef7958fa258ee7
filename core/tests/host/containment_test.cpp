// A match log on a drive that is not the user's reaches nothing outside that
// drive: every row runs a log on a real mounted tmpfs beside host files, and
// finds the drive's own file or nothing, never a host file.
#include "core/run.h"

#include "bind_mount.h"
#include "blocked_fifo_writer.h"
#include "child_process/child_process.h"
#include "child_process/refused_system_call.h"
#include "core/file_descriptor.h"
#include "mounted_image.h"
#include "mounted_tmpfs.h"
#include "name_swapper.h"
#include "open_gate.h"
#include "overlay_mount.h"
#include "temporary_directory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace wrenfold {
namespace {

using testing::BindMount;
using testing::BlockedFifoWriter;
using testing::driveText;
using testing::entryLine;
using testing::FileSystemKind;
using testing::folderContents;
using testing::MountedImage;
using testing::MountedTmpfs;
using testing::NameSwapper;
using testing::OpenGate;
using testing::OverlayMount;
using testing::readFile;
using testing::TemporaryDirectory;
using testing::writeFile;

constexpr std::string_view sentinel = "HOST SENTINEL";

// A path on the drive and its content, or "->" and a link's target, in which
// {host} stands for the folder beside the drive and {drive} for its mount point.
using Files = std::vector<std::pair<std::string, std::string>>;

std::string expanded(std::string text, const MountedTmpfs& drive)
{
    for (const auto& [mark, value] : {std::pair<std::string, std::string>{"{host}", drive.host().path()},
                                      std::pair<std::string, std::string>{"{drive}", drive.mountPoint()}}) {
        for (auto at = text.find(mark); at != std::string::npos; at = text.find(mark))
            text.replace(at, mark.size(), value);
    }
    return text;
}

void lay(const MountedTmpfs& drive, const Files& files)
{
    for (const auto& [path, content] : files) {
        const std::string at = drive.mountPoint() + "/" + path;
        if (content.starts_with("->")) {
            writeFile(at + ".tmp", "");
            ::unlink((at + ".tmp").c_str());
            ASSERT_EQ(::symlink(expanded(content.substr(2), drive).c_str(), at.c_str()), 0) << path;
        } else {
            writeFile(at, content);
        }
    }
}

// Host files a log must never reach, beside the drive, by the names the rows
// reach for.
void layHostSentinels(const MountedTmpfs& drive)
{
    for (const char* name : {"secret.txt", "homefile", "own.txt", "out/own.txt"})
        writeFile(drive.host() / name, sentinel);
}

// How a run finds its way: with the kernel's openat2 or by its own walk, and
// with io_uring for the read-ahead or with plain calls.
struct Mode {
    bool openat2 = true;
    bool ioUring = true;
    std::string name() const
    {
        return std::string(openat2 ? "openat2" : "walk") + (ioUring ? "_io_uring" : "_plain_calls");
    }
};

const Mode everyMode[] = {{true, true}, {true, false}, {false, true}, {false, false}};

// The files copied, or -1 when the log could not be opened or the run failed.
// From a child, whose exit status holds a byte, counts stop at 124.
int filesCopied(const std::string& logPath, const std::string& outputDir, Mode mode = {})
{
    const auto run = [&] {
        const RunResult result = parseAndCopy(logPath, outputDir);
        const auto* totals = (result.status.ok() ? &result.totals : nullptr);
        return totals ? totals->filesCopied : -1;
    };
    if (mode.openat2 && mode.ioUring)
        return run();
    const child::Outcome outcome = child::runBody([&] {
        if ((!mode.openat2 && !child::refuseSystemCall(SYS_openat2)) ||
            (!mode.ioUring && !child::refuseSystemCall(SYS_io_uring_setup)))
            return 126;
        // 126 stays free to say that the calls could not be refused.
        return std::min(run(), 124) + 1;
    });
    EXPECT_NE(outcome.exitStatus, 126) << "cannot filter system calls here";
    return outcome.exitStatus.value_or(0) - 1;
}

// An ASCII text in upper case.
std::string upperCase(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

struct ContainmentCase {
    const char* name;
    Files files;        // on the drive
    std::string entry;  // after ".\"
    std::string copy;   // what the output holds after: "name=content", empty for nothing
};

const ContainmentCase containmentCases[] = {
    {"dot-dot at the root stays at the root", {{"own.txt", "drive"}}, "..\\own.txt", "own.txt=drive"},
    {"dot-dot at the root finds no host file", {}, "..\\homefile", ""},
    {"dot-dot twice through a folder", {{"game/x", "x"}}, "game\\..\\..\\secret.txt", ""},
    {"dot-dot through a folder found ignoring case", {{"game/x", "x"}}, "GAME\\..\\..\\secret.txt", ""},
    {"dot-dot inside the drive", {{"sub/own.txt", "drive"}}, "sub\\..\\sub\\own.txt", "own.txt=drive"},
    {"dot-dot after a link is taken as text", {{"LINK", "->sub/deeper"}, {"X.BIN", "x"}}, "LINK\\..\\X.BIN", "X.BIN=x"},
    {"an absolute link to a host file", {{"secret.txt", "->{host}/secret.txt"}}, "secret.txt", ""},
    {"an absolute link is read from the drive root",
     {{"sub/own.txt", "drive"}, {"own.txt", "->/sub/own.txt"}},
     "own.txt",
     "own.txt=drive"},
    {"a relative link that climbs out", {{"homefile", "->../homefile"}}, "homefile", ""},
    {"a relative link in a folder that climbs out", {{"sub/up", "->../../homefile"}}, "sub\\up", ""},
    {"a relative link inside the drive",
     {{"sub/own.txt", "drive"}, {"own.txt", "->sub/own.txt"}},
     "own.txt",
     "own.txt=drive"},
    {"a linked host folder", {{"HOST", "->{host}"}}, "HOST\\secret.txt", ""},
    {"a link to the host through the drive's own mount point", {{"BACK", "->{drive}/../secret.txt"}}, "BACK", ""},
    {"a link to the root's magic link", {{"ROOT", "->/proc/self/root"}}, "ROOT\\etc\\passwd", ""},
    {"a link to the working folder's magic link", {{"CWD", "->/proc/self/cwd"}}, "CWD\\secret.txt", ""},
    {"a link found ignoring case that climbs out", {{"up", "->../secret.txt"}}, "UP", ""},
    {"a link found ignoring case, read from the drive root",
     {{"sub/own.txt", "drive"}, {"abs", "->/SUB/OWN.TXT"}},
     "ABS",
     "ABS=drive"},
};

class Containment : public ::testing::TestWithParam<Mode> {};

// In the drive's own letter case, and in upper case, which the run finds
// ignoring case by a walk of its own.
TEST_P(Containment, EveryEntryFindsTheDrivesOwnFileOrNothing)
{
    for (const bool inUpperCase : {false, true}) {
        for (const auto& row : containmentCases) {
            const MountedTmpfs drive;
            WRENFOLD_REQUIRE_MOUNTED(drive);
            layHostSentinels(drive);
            lay(drive, row.files);
            const std::string entry = inUpperCase ? upperCase(row.entry) : row.entry;
            writeFile(drive.mountPoint() + "/MATCH.LOG", ".\\" + entry + "\r\n");
            const TemporaryDirectory output;
            std::string copy = row.copy;
            if (inUpperCase)
                copy = upperCase(copy.substr(0, copy.find('='))) + copy.substr(std::min(copy.find('='), copy.size()));
            EXPECT_EQ(filesCopied(drive.mountPoint() + "/MATCH.LOG", output.path(), GetParam()), copy.empty() ? 0 : 1)
                << row.name << (inUpperCase ? ", in upper case" : "");
            EXPECT_EQ(folderContents(output.path()), copy) << row.name << (inUpperCase ? ", in upper case" : "");
        }
    }
}

// On a drive whose real path is longer than any path the kernel takes, the
// root is still found, from descriptors.
TEST_P(Containment, ALogDeeperThanAnyPathStillHasItsDrivesRoot)
{
    const MountedTmpfs drive;
    WRENFOLD_REQUIRE_MOUNTED(drive);
    writeFile(drive.mountPoint() + "/own.txt", "drive");
    FileDescriptor folder(::open(drive.mountPoint().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    for (int depth = 0; depth < 2040; ++depth) {
        ASSERT_EQ(::mkdirat(folder.get(), "d", 0755), 0);
        folder = FileDescriptor(::openat(folder.get(), "d", O_PATH | O_DIRECTORY | O_CLOEXEC));
    }
    const FileDescriptor deep(::openat(folder.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const FileDescriptor log(::openat(deep.get(), "MATCH.LOG", O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
    const std::string lines = ".\\etc\\passwd\r\n.\\own.txt\r\n";
    ASSERT_EQ(::write(log.get(), lines.data(), lines.size()), static_cast<ssize_t>(lines.size()));
    ASSERT_EQ(::symlink(("/proc/self/fd/" + std::to_string(deep.get())).c_str(), (drive.host() / "short").c_str()), 0);
    const TemporaryDirectory output;
    EXPECT_EQ(filesCopied(drive.host() / "short/MATCH.LOG", output.path(), GetParam()), 1);
    EXPECT_EQ(folderContents(output.path()), "own.txt=drive");
}

// A log with a drive letter reads from "/": only the kernel's magic links,
// which lead anywhere, are refused.
TEST_P(Containment, ADriveLetterLogReadsFromTheRootButNotThroughMagicLinks)
{
    const TemporaryDirectory dir;
    writeFile(dir / "own.txt", "drive");
    const FileDescriptor held(::open((dir / "own.txt").c_str(), O_RDONLY | O_CLOEXEC));
    const std::string hostPath = (dir / "own.txt").substr(1);
    std::string log = ".\\" + hostPath + "\r\n";
    for (const std::string& magic : {"proc/self/root/" + hostPath, "proc/self/cwd/../" + hostPath,
                                     "proc/self/fd/" + std::to_string(held.get()), std::string("proc/self/exe")})
        log += ".\\" + magic + "\r\n";
    writeFile(dir / "MATCH.LOG", log);
    const TemporaryDirectory output;
    EXPECT_EQ(filesCopied(driveText(dir / "MATCH.LOG"), driveText(output.path()), GetParam()), 1);
    EXPECT_EQ(folderContents(output.path()), "own.txt=drive");
}

INSTANTIATE_TEST_SUITE_P(InEveryMode, Containment, ::testing::ValuesIn(everyMode),
                         [](const auto& info) { return info.param.name(); });

// A backslash in a mount point's name is a character of it, nothing more.
// Typed, a backslash separates folders, so the log is typed through a link.
TEST(ContainmentOfTheRoot, AMountPointNamedWithBackslashesIsTakenAsItIs)
{
    for (const char* mountName : {"..\\..\\..", "A\\B"}) {
        const MountedTmpfs drive(mountName);
        WRENFOLD_REQUIRE_MOUNTED(drive);
        layHostSentinels(drive);
        writeFile(drive.mountPoint() + "/own.txt", "drive");
        writeFile(drive.mountPoint() + "/MATCH.LOG", ".\\own.txt\r\n.\\secret.txt\r\n");
        ASSERT_EQ(::symlink(drive.mountPoint().c_str(), (drive.host() / "typed").c_str()), 0);
        const TemporaryDirectory output;
        EXPECT_EQ(filesCopied(drive.host() / "typed/MATCH.LOG", output.path()), 1) << mountName;
        EXPECT_EQ(folderContents(output.path()), "own.txt=drive") << mountName;
    }
}

TEST(ContainmentOfTheRoot, AMountBelowTheDrivesRootIsPartOfIt)
{
    const MountedTmpfs drive;
    WRENFOLD_REQUIRE_MOUNTED(drive);
    const std::string inner = drive.mountPoint() + "/inner";
    ASSERT_EQ(::mkdir(inner.c_str(), 0755), 0);
    const MountedTmpfs innerDrive(inner, "1m");
    WRENFOLD_REQUIRE_MOUNTED(innerDrive);
    writeFile(inner + "/deep.txt", "inner");
    writeFile(drive.mountPoint() + "/MATCH.LOG", ".\\inner\\deep.txt\r\n");
    const TemporaryDirectory output;
    EXPECT_EQ(filesCopied(drive.mountPoint() + "/MATCH.LOG", output.path()), 1);
    EXPECT_EQ(folderContents(output.path()), "deep.txt=inner");
}

// An output directory typed through a link on the drive stays on the drive:
// the stranger's link cannot have the run write over host files, however
// the typed path reaches the drive.
TEST(ContainmentOfTheOutput, ALinkOnTheDriveCannotSendCopiesToTheHost)
{
    const MountedTmpfs drive;
    WRENFOLD_REQUIRE_MOUNTED(drive);
    layHostSentinels(drive);
    lay(drive, {{"own.txt", "drive"}, {"COPIES", "->{host}/out"}, {"RELATIVE", "->../out"}});
    ASSERT_EQ(::mkdir((drive.mountPoint() + "/sub").c_str(), 0755), 0);
    lay(drive, {{"sub/COPIES", "->{host}/out"}, {"sub/UP", "->../../out"}});
    writeFile(drive.mountPoint() + "/MATCH.LOG", ".\\own.txt\r\n");
    // The user's own ways to the drive: a link, a second mount, a mount of a folder on it.
    ASSERT_EQ(::symlink(drive.mountPoint().c_str(), (drive.host() / "mine").c_str()), 0);
    const BindMount second(drive.mountPoint(), drive.host() / "second");
    const BindMount folder(drive.mountPoint() + "/sub", drive.host() / "folder");
    ASSERT_TRUE(second.isMounted() && folder.isMounted()) << second.skipReason() << folder.skipReason();
    for (const std::string& typed :
         {drive.mountPoint() + "/COPIES", drive.mountPoint() + "/RELATIVE", drive.mountPoint() + "/sub/../COPIES",
          drive.host() / "mine/COPIES", drive.host() / "second/COPIES", drive.host() / "second/RELATIVE",
          drive.host() / "folder/COPIES", drive.host() / "folder/UP"}) {
        EXPECT_EQ(filesCopied(drive.mountPoint() + "/MATCH.LOG", typed), 0) << typed;
        EXPECT_EQ(readFile(drive.host() / "out/own.txt"), sentinel) << typed;
    }
    lay(drive, {{"sub/HERE", "->/sub"}});
    EXPECT_EQ(filesCopied(drive.mountPoint() + "/MATCH.LOG", drive.host() / "mine/sub/HERE"), 1);
    EXPECT_EQ(readFile(drive.mountPoint() + "/sub/own.txt"), "drive") << "a link within the drive still leads there";
}

// The user's own links off the drive are the user's: followed as the kernel
// follows them, also on the drive's own file system where the drive is a
// folder of the host's disk shown at a mount point.
TEST(ContainmentOfTheOutput, TheUsersOwnLinksElsewhereAreFollowed)
{
    const TemporaryDirectory host;
    writeFile(host / "disk/own.txt", "drive");
    writeFile(host / "disk/MATCH.LOG", ".\\own.txt\r\n");
    const BindMount stick(host / "disk", host / "stick");
    WRENFOLD_REQUIRE_MOUNTED(stick);
    ::mkdir((host / "copies").c_str(), 0755);
    ::mkdir((host / "mine").c_str(), 0755);
    ASSERT_EQ(::symlink((host / "copies").c_str(), (host / "mine/OUT").c_str()), 0);
    ASSERT_EQ(::symlink("../copies", (host / "mine/RELATIVE").c_str()), 0);
    for (const char* typed : {"mine/OUT", "mine/RELATIVE"}) {
        EXPECT_EQ(filesCopied(host / "stick/MATCH.LOG", host / typed), 1) << typed;
        EXPECT_EQ(readFile(host / "copies/own.txt"), "drive") << typed;
        ::unlink((host / "copies/own.txt").c_str());
    }
}

// The log's folder is swapped again and again with a link to the host's
// root, as a drive whose names change while it is looked at could do: the
// drive's root comes from the very folder the log was opened in, so the log
// never runs against the host.
TEST(ContainmentOfTheRoot, ALogWhoseFolderIsSwappedWithALinkToTheHostNeverReachesTheHost)
{
    const MountedTmpfs drive;
    WRENFOLD_REQUIRE_MOUNTED(drive);
    layHostSentinels(drive);
    // As the log's own drive would read it, and as the host's root would.
    const std::string hostSecret = (drive.host() / "secret.txt").substr(1);
    std::string entry = ".\\" + hostSecret;
    std::replace(entry.begin(), entry.end(), '/', '\\');
    writeFile(drive.mountPoint() + "/logs/MATCH.LOG", entry + "\r\n");
    ASSERT_EQ(::symlink("/", (drive.mountPoint() + "/to-host").c_str()), 0);
    const TemporaryDirectory output;
    int hostCopies = 0;
    {
        const NameSwapper swapper(drive.mountPoint() + "/logs", {drive.mountPoint() + "/to-host"});
        for (int run = 0; run < 500; ++run) {
            hostCopies += std::max(filesCopied(drive.mountPoint() + "/logs/MATCH.LOG", output.path()), 0);
            ::unlink((output / "secret.txt").c_str());
        }
    }
    EXPECT_EQ(hostCopies, 0);
}

// The user's own relative output path goes through a link of theirs with
// "..": the copies go where the kernel means, above the working folder.
TEST(ContainmentOfTheOutput, ARelativeOutputPathThroughTheUsersLinkClimbsAsTheKernelDoes)
{
    const TemporaryDirectory host;
    writeFile(host / "src.bin", "mine");
    writeFile(host / "MATCH.LOG", entryLine(host / "src.bin") + "\r\n");
    ASSERT_EQ(::mkdir((host / "u").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((host / "shared").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((host / "shared/out").c_str(), 0755), 0);
    ASSERT_EQ(::symlink("../shared/out", (host / "u/out").c_str()), 0);
    const child::Outcome outcome = child::runBody([&] {
        if (::chdir((host / "u").c_str()) != 0)
            return 125;
        return std::min(filesCopied(driveText(host / "MATCH.LOG"), "out"), 124) + 1;
    });
    EXPECT_EQ(outcome.exitStatus, 2);
    EXPECT_EQ(folderContents(host / "shared/out"), "src.bin=mine");
}

// With the log on "/", the user may type the output directory through the
// kernel's own links: the working folder, a descriptor.
TEST(ContainmentOfTheOutput, TheUsersOwnMagicLinksLeadWhereTheKernelSays)
{
    const TemporaryDirectory host;
    writeFile(host / "src.bin", "mine");
    writeFile(host / "MATCH.LOG", entryLine(host / "src.bin") + "\r\n");
    for (const std::string typed : {"/proc/self/cwd", "/dev/fd/{fd}"}) {
        std::filesystem::remove_all(host / "out");
        ASSERT_EQ(::mkdir((host / "out").c_str(), 0755), 0);
        const child::Outcome outcome = child::runBody([&] {
            const int folder = ::open((host / "out").c_str(), O_RDONLY | O_DIRECTORY);
            if (folder < 0 || ::chdir((host / "out").c_str()) != 0)
                return 125;
            std::string output = typed;
            if (const auto at = output.find("{fd}"); at != std::string::npos)
                output.replace(at, 4, std::to_string(folder));
            return std::min(filesCopied(driveText(host / "MATCH.LOG"), output), 124) + 1;
        });
        EXPECT_EQ(outcome.exitStatus, 2) << typed;
        EXPECT_EQ(folderContents(host / "out"), "src.bin=mine") << typed;
    }
}

// An overlay that shows the drive has a device of its own, but a link in it
// is still the drive's: it cannot send copies to the host.
TEST(ContainmentOfTheOutput, ALinkInAnOverlayOfTheDriveCannotSendCopiesToTheHost)
{
    const MountedTmpfs drive;
    WRENFOLD_REQUIRE_MOUNTED(drive);
    layHostSentinels(drive);
    lay(drive, {{"own.txt", "drive"}, {"COPIES", "->{host}/out"}});
    writeFile(drive.mountPoint() + "/MATCH.LOG", ".\\own.txt\r\n");
    ASSERT_EQ(::mkdir((drive.host() / "empty").c_str(), 0755), 0);
    const OverlayMount view({drive.mountPoint(), drive.host() / "empty"}, drive.host() / "view");
    WRENFOLD_REQUIRE_MOUNTED(view);
    EXPECT_EQ(filesCopied(drive.mountPoint() + "/MATCH.LOG", drive.host() / "view/COPIES"), 0);
    EXPECT_EQ(readFile(drive.host() / "out/own.txt"), sentinel);
}

// A second mount of one of the drive's btrfs subvolumes has a device number
// of its own, but it shows the drive: a link in it cannot send copies out.
TEST(ContainmentOfTheOutput, ALinkInAMountOfTheDrivesSubvolumeCannotSendCopiesToTheHost)
{
    MountedImage drive(FileSystemKind::Btrfs);
    WRENFOLD_REQUIRE_MOUNTED(drive);
    const TemporaryDirectory host;
    writeFile(host / "out/own.txt", sentinel);
    writeFile(drive.mountPoint() + "/own.txt", "drive");
    writeFile(drive.mountPoint() + "/MATCH.LOG", ".\\own.txt\r\n");
    ASSERT_TRUE(child::run({.arguments = {"btrfs", "-q", "subvolume", "create", drive.mountPoint() + "/volume"},
                            .standardOutput = child::Stream::Discard})
                    .exitStatus == 0);
    ASSERT_EQ(::symlink((host / "out").c_str(), (drive.mountPoint() + "/volume/COPIES").c_str()), 0);
    const std::string view = drive.mountAgain("subvol=volume");
    ASSERT_FALSE(view.empty()) << "cannot mount the subvolume again";
    struct stat shown {};
    struct stat onTheDrive {};
    ASSERT_EQ(::stat(view.c_str(), &shown), 0);
    ASSERT_EQ(::stat(drive.mountPoint().c_str(), &onTheDrive), 0);
    ASSERT_NE(shown.st_dev, onTheDrive.st_dev) << "the view should have a device number of its own";
    EXPECT_EQ(filesCopied(drive.mountPoint() + "/MATCH.LOG", view + "/COPIES"), 0);
    EXPECT_EQ(readFile(host / "out/own.txt"), sentinel);
}

// A failed copy holds nothing of its blocks: on a nearly full output drive,
// the next copy still has the room the failed one took.
TEST(ContainmentOfTheOutput, ACopyThatFailsOnAFullDriveLeavesRoomForTheNext)
{
    const TemporaryDirectory dir;
    writeFile(dir / "big.bin", std::string(3 * 1024 * 1024, 'b'));
    writeFile(dir / "small.bin", "ok");
    writeFile(dir / "MATCH.LOG", entryLine(dir / "big.bin") + "\r\n" + entryLine(dir / "small.bin") + "\r\n");
    ASSERT_EQ(::mkdir((dir / "small").c_str(), 0755), 0);
    const MountedTmpfs output(dir / "small", "1m");
    WRENFOLD_REQUIRE_MOUNTED(output);
    EXPECT_EQ(filesCopied(driveText(dir / "MATCH.LOG"), output.mountPoint()), 1);
    EXPECT_EQ(folderContents(output.mountPoint()), "small.bin=ok");
}

class ContainmentOfNonFiles : public ::testing::TestWithParam<Mode> {};

// The file a log lists is swapped, again and again, with a FIFO whose writer
// waits for a reader: whatever the run finds at each moment, the FIFO is
// never opened, by the run or by its read-ahead.
TEST_P(ContainmentOfNonFiles, AFileSwappedWithAFifoMeanwhileNeverOpensTheFifo)
{
    const MountedTmpfs drive;
    WRENFOLD_REQUIRE_MOUNTED(drive);
    writeFile(drive.mountPoint() + "/X.BIN", "x");
    ASSERT_EQ(::mkfifo((drive.mountPoint() + "/FIFO").c_str(), 0644), 0);
    lay(drive, {{"LINK", "->/FIFO"}});
    std::string log;
    for (int i = 0; i < 3000; ++i)
        log += ".\\X.BIN\r\n";
    writeFile(drive.mountPoint() + "/MATCH.LOG", log);
    const BlockedFifoWriter writer(drive.mountPoint() + "/FIFO");
    ASSERT_TRUE(writer.isBlockedInOpen());

    const TemporaryDirectory output;
    int copied = -1;
    {
        const NameSwapper swapper(drive.mountPoint() + "/X.BIN",
                                  {drive.mountPoint() + "/LINK", drive.mountPoint() + "/FIFO"});
        copied = filesCopied(drive.mountPoint() + "/MATCH.LOG", output.path(), GetParam());
    }
    EXPECT_GE(copied, 0);
    EXPECT_TRUE(writer.isBlockedInOpen()) << "the FIFO's writer was let go";
}

INSTANTIATE_TEST_SUITE_P(InEveryMode, ContainmentOfNonFiles, ::testing::ValuesIn(everyMode),
                         [](const auto& info) { return info.param.name(); });

// A log path that names a FIFO is refused without opening it: a writer
// waiting there for a reader goes on waiting.
TEST(ContainmentOfNonFiles, ALogThatIsAFifoIsRefusedAndItsWriterGoesOnWaiting)
{
    const TemporaryDirectory dir;
    ASSERT_EQ(::mkfifo((dir / "MATCH.LOG").c_str(), 0644), 0);
    const BlockedFifoWriter writer(dir / "MATCH.LOG");
    ASSERT_TRUE(writer.isBlockedInOpen());
    ASSERT_EQ(::symlink((dir / "MATCH.LOG").c_str(), (dir / "LINK.LOG").c_str()), 0);
    for (const std::string& logPath : {dir / "MATCH.LOG", dir / "LINK.LOG", driveText(dir / "MATCH.LOG")}) {
        const RunResult result = parseAndCopy(logPath, dir.path());
        EXPECT_EQ(resultText(result, logPath, "out"),
                  "Could not open the match log \"" + logPath + "\": it is not a regular file.");
        EXPECT_TRUE(writer.isBlockedInOpen()) << logPath;
    }
}

// A log linked to a file of /proc that blocks its reader (/proc/kmsg, as
// root) is refused without being read: the run ends at once.
TEST(ContainmentOfNonFiles, ALogOnAPseudoFileSystemIsRefusedWithoutReadingIt)
{
    const TemporaryDirectory dir;
    for (const char* target : {"/proc/kmsg", "/proc/self/status", "/sys/kernel/mm/transparent_hugepage/enabled"}) {
        if (::access(target, F_OK) != 0)
            continue;
        ::unlink((dir / "MATCH.LOG").c_str());
        ASSERT_EQ(::symlink(target, (dir / "MATCH.LOG").c_str()), 0);
        const RunResult result = parseAndCopy(dir / "MATCH.LOG", dir.path());
        EXPECT_EQ(resultText(result, "LOG", "out"),
                  "Could not open the match log \"LOG\": it is on a pseudo file system.")
            << target;
    }
}

// A log that another program keeps writing to is read as far as it went
// when the run found it, so that the run comes to its end: here the lines
// come while the run opens the log.
TEST(ContainmentOfNonFiles, ALogThatKeepsGrowingIsReadAsFarAsItWentWhenFound)
{
    const TemporaryDirectory dir;
    std::string lines;
    for (int i = 0; i < 1000; ++i)
        lines += "Quorval Scrivelet\r\n";
    writeFile(dir / "MATCH.LOG", lines);
    // Opened before the gate, which would hold an opening made while it waits.
    const FileDescriptor appending(::open((dir / "MATCH.LOG").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC));
    ASSERT_TRUE(appending.isOpen());
    RunResult result;
    {
        const OpenGate gate(dir / "MATCH.LOG", [&] {
            for (int twice = 0; twice < 2; ++twice)
                ASSERT_EQ(::write(appending.get(), lines.data(), lines.size()), static_cast<ssize_t>(lines.size()));
        });
        if (gate.error() != 0)
            GTEST_SKIP() << "cannot hold a file's opening here: " << std::strerror(gate.error());
        result = parseAndCopy(dir / "MATCH.LOG", dir.path());
        EXPECT_TRUE(gate.opened());
    }
    EXPECT_TRUE(result.status.ok()) << resultText(result, "LOG", "out");
    EXPECT_EQ(result.totals.linesParsed, 1000);
}

// Runs start again and again over an output directory whose left-over
// temporary file is swapped, again and again, with a FIFO whose writer waits
// for a reader: the clean-up never opens the FIFO, nor removes it.
TEST(ContainmentOfNonFiles, ALeftOverSwappedWithAFifoNeverOpensTheFifo)
{
    const TemporaryDirectory dir;
    const std::string leftOver = dir / "out/.wrenfold-AbC123";
    const std::string side = dir / "out/fifo";
    writeFile(dir / "EMPTY.LOG", "");
    writeFile(leftOver, "left by a killed run");
    ASSERT_EQ(::mkfifo(side.c_str(), 0644), 0);
    const BlockedFifoWriter writer(side);
    ASSERT_TRUE(writer.isBlockedInOpen());
    // Held without opening it, to tell whether any name still leads to it.
    const FileDescriptor fifo(::open(side.c_str(), O_PATH | O_CLOEXEC));
    const auto fifoIsThere = [&] {
        struct stat held {};
        return ::fstat(fifo.get(), &held) == 0 && held.st_nlink > 0;
    };

    int runs = 0;
    {
        const NameSwapper swapper(leftOver, {side});
        for (; runs < 2000 && fifoIsThere(); ++runs) {
            ASSERT_TRUE(parseAndCopy(dir / "EMPTY.LOG", dir / "out").status.ok());
            // A run took the left-over, and nothing is swapped until another is there.
            if (::access(leftOver.c_str(), F_OK) != 0)
                writeFile(leftOver, "left by a killed run");
        }
    }
    EXPECT_TRUE(writer.isBlockedInOpen()) << "the FIFO's writer was let go within " << runs << " runs";
    EXPECT_EQ(runs, 2000) << "the FIFO was removed";
}

}  // namespace
}  // namespace wrenfold
