// Runs over real drives' file systems, mounted from small images: what a
// pulled drive keeps, a failing flush, a log whose drive fails while it is
// read, and FAT and exFAT, which keep no Unix modes.
#include "core/run.h"

#include "child_process/child_process.h"
#include "core/file_descriptor.h"
#include "mounted_image.h"
#include "open_gate.h"
#include "temporary_directory.h"

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace wrenfold {
namespace {

using testing::entryLine;
using testing::FileSystemKind;
using testing::listDirectory;
using testing::MountedImage;
using testing::OpenGate;
using testing::readFile;
using testing::TemporaryDirectory;
using testing::writeFile;

// The names in a directory that look like the run's temporary files.
int temporaryFilesIn(const std::string& directory)
{
    int found = 0;
    for (const auto& entry : std::filesystem::directory_iterator(directory))
        found += entry.path().filename().string().starts_with(".wrenfold-");
    return found;
}

std::string nameOf(int i)
{
    return std::string("F").append(std::to_string(i)).append(".BIN");
}

std::string contentOf(int i)
{
    std::string content = std::to_string(i);
    content.append(static_cast<std::size_t>(i % 7) * 1000, 'x');
    return content;
}

// 300 names that hold an earlier copy, already on the disk, and 300 free
// names: the run replaces the first and creates the second.
struct ReplaceAndCreate {
    explicit ReplaceAndCreate(const std::string& outputDir) : output(outputDir)
    {
        std::string log;
        for (int i = 0; i < 600; ++i) {
            const std::string name = nameOf(i);
            writeFile(sources / name, contentOf(i));
            if (i < 300)
                writeFile(output + "/" + name, "earlier");
            log += entryLine(sources / name) + "\r\n";
        }
        writeFile(sources / "MATCH.LOG", log);
        ::sync();
    }

    // The number of names that hold their whole copy.
    int wholeCopies() const
    {
        int whole = 0;
        for (int i = 0; i < 600; ++i)
            whole += readFile(output + "/" + nameOf(i)) == contentOf(i);
        return whole;
    }

    std::string logPath() const { return sources / "MATCH.LOG"; }

    TemporaryDirectory sources;
    std::string output;
};

TEST(MountedOutput, DriveStoppedRightAfterTheRunKeepsEveryCopyWhole)
{
    MountedImage image(FileSystemKind::Xfs);
    WRENFOLD_REQUIRE_MOUNTED(image);
    const ReplaceAndCreate corpus(image.mountPoint());

    const RunResult result = parseAndCopy(corpus.logPath(), image.mountPoint());
    ASSERT_TRUE(image.shutDown());
    ASSERT_TRUE(image.remount());

    ASSERT_TRUE(result.status.ok());
    EXPECT_EQ(result.totals, (RunTotals{600, 600}));
    EXPECT_EQ(corpus.wholeCopies(), 600);
    EXPECT_EQ(temporaryFilesIn(image.mountPoint()), 0);
}

TEST(MountedOutput, DriveStoppedDuringTheRunReportsTheFailedFlushNotDone)
{
    MountedImage image(FileSystemKind::Xfs);
    WRENFOLD_REQUIRE_MOUNTED(image);
    const ReplaceAndCreate corpus(image.mountPoint());
    // The drive stops when the run opens the 401st source: 400 copies are
    // made, none of them is on the disk yet, and the rest fail.
    bool stopped = false;
    RunResult result;
    {
        const OpenGate stopper(corpus.sources / "F400.BIN", [&] { stopped = image.shutDown(); });
        if (stopper.error() != 0)
            GTEST_SKIP() << "fanotify cannot hold an open here";
        result = parseAndCopy(corpus.logPath(), image.mountPoint());
    }
    ASSERT_TRUE(stopped);

    EXPECT_EQ(result.failedStep, RunStep::Flush);
    EXPECT_EQ(result.status.errorNumber(), EIO);
    EXPECT_EQ(result.totals, (RunTotals{600, 400}));
    EXPECT_EQ(resultText(result, "C:\\MATCH.LOG", "E:\\"),
              "The copies may not all be on the disk: writing them out failed: input/output error. The run parsed "
              "600 lines and copied 400 files to E:\\.");
}

// A drop folder, which its user may write in but not list, cannot be opened
// for reading, so its file system is written out through a copy's descriptor:
// a drive stopped during the run still shows as a failed flush, not "Done".
TEST(MountedOutput, DriveStoppedUnderADropFolderReportsTheFailedFlushNotDone)
{
    MountedImage image(FileSystemKind::Xfs);
    WRENFOLD_REQUIRE_MOUNTED(image);
    TemporaryDirectory sources;
    std::string log;
    for (int i = 0; i < 20; ++i) {
        writeFile(sources / nameOf(i), contentOf(i));
        log += entryLine(sources / nameOf(i)) + "\r\n";
    }
    writeFile(sources / "MATCH.LOG", log);
    const std::string drop = image.mountPoint() + "/drop";
    ASSERT_EQ(::mkdir(drop.c_str(), 0333), 0);
    ASSERT_EQ(::chown(drop.c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chmod(drop.c_str(), 0333), 0);
    for (const std::string& folder : {sources.path(), image.mountPoint(), image.mountPoint() + "/.."})
        ASSERT_EQ(::chmod(folder.c_str(), 0755), 0) << folder;
    std::optional<child::Outcome> outcome;
    bool stopped = false;
    {
        const OpenGate stopper(sources / nameOf(10), [&] { stopped = image.shutDown(); });
        if (stopper.error() != 0)
            GTEST_SKIP() << "fanotify cannot hold an open here";
        outcome = child::runBodyAsOrdinaryUser([&] {
            const RunResult result = parseAndCopy(sources / "MATCH.LOG", drop);
            if (result.status.ok())
                return 2;
            return result.failedStep == RunStep::Flush && result.status.errorNumber() == EIO ? 0 : 1;
        });
    }
    if (!outcome)
        GTEST_SKIP() << "cannot switch to an ordinary user";
    ASSERT_TRUE(stopped);
    EXPECT_EQ(outcome->exitStatus, 0) << "2: the run said Done; 1: another failure";
}

// XFS refuses every read once it is stopped: the log's drive stops while the
// run copies the second entry, after the run has read the log's start.
TEST(MountedOutput, LogWhoseDriveFailsPartwayReportsTheLinesReadNotDone)
{
    MountedImage image(FileSystemKind::Xfs);
    WRENFOLD_REQUIRE_MOUNTED(image);
    TemporaryDirectory dir;
    writeFile(dir / "A.BIN", "a");
    writeFile(dir / "B.BIN", "b");
    writeFile(dir / "C.BIN", "c");
    ::mkdir((dir / "out").c_str(), 0755);
    // Far more than one read takes: the rest of the log stays unread.
    constexpr int lines = 100000;
    std::string log = "Quorval\r\n" + entryLine(dir / "A.BIN") + "\r\n" + entryLine(dir / "B.BIN") + "\r\n" +
                      entryLine(dir / "C.BIN") + "\r\n";
    for (int i = 4; i < lines; ++i)
        log += "Search line\r\n";
    writeFile(image.mountPoint() + "/MATCH.LOG", log);
    bool stopped = false;
    RunResult result;
    {
        const OpenGate stopper(dir / "B.BIN", [&] { stopped = image.shutDown(); });
        if (stopper.error() != 0)
            GTEST_SKIP() << "fanotify cannot hold an open here";
        result = parseAndCopy(testing::driveText(image.mountPoint() + "/MATCH.LOG"), dir / "out");
    }
    ASSERT_TRUE(stopped);

    EXPECT_EQ(result.failedStep, RunStep::ReadLog);
    EXPECT_EQ(result.status.errorNumber(), EIO);
    EXPECT_EQ(result.totals.filesCopied, 3);
    EXPECT_GE(result.totals.linesParsed, 4);
    EXPECT_LT(result.totals.linesParsed, lines);
    EXPECT_EQ(listDirectory(dir / "out"), "A.BIN B.BIN C.BIN");
    EXPECT_EQ(readFile(dir / "out/C.BIN"), "c");
}

struct ModeCase {
    const char* name;
    mode_t mode;
};

// FAT and exFAT keep no Unix modes: their drivers refuse to set one, which
// must not cost the copy, over a free name or over an earlier copy.
TEST(MountedOutput, CopiesOntoDrivesWithoutUnixModesArriveWholeAndCounted)
{
    const ModeCase modes[] = {{"A777.BIN", 0777}, {"B666.BIN", 0666}, {"C444.BIN", 0444}, {"D4755.BIN", 04755}};
    for (const FileSystemKind kind : {FileSystemKind::Fat32, FileSystemKind::Exfat}) {
        SCOPED_TRACE(kind == FileSystemKind::Fat32 ? "FAT32" : "exFAT");
        MountedImage image(kind);
        WRENFOLD_REQUIRE_MOUNTED(image);
        TemporaryDirectory sources;
        std::string log;
        for (const auto& row : modes) {
            writeFile(sources / row.name, std::string("content of ") + row.name);
            ASSERT_EQ(::chmod((sources / row.name).c_str(), row.mode), 0);
            log += entryLine(sources / row.name) + "\r\n";
        }
        writeFile(sources / "MATCH.LOG", log);

        for (const char* round : {"onto free names", "over the earlier copies"}) {
            SCOPED_TRACE(round);
            const RunResult result = parseAndCopy(sources / "MATCH.LOG", image.mountPoint());
            ASSERT_TRUE(result.status.ok());
            EXPECT_EQ(result.totals, (RunTotals{4, 4}));
            for (const auto& row : modes)
                EXPECT_EQ(readFile(image.mountPoint() + "/" + row.name), std::string("content of ") + row.name)
                    << row.name;
            EXPECT_EQ(listDirectory(image.mountPoint()), "A777.BIN B666.BIN C444.BIN D4755.BIN");
        }
    }
}

// Over copies that hold the sources' bytes already, a run writes nothing on
// drives that keep no Unix modes either: the earlier copy is as good as a new
// one would be there, although its driver refuses to set the mode.
TEST(MountedOutput, OverIdenticalCopiesOnDrivesWithoutUnixModesNothingIsWrittenAgain)
{
    for (const FileSystemKind kind : {FileSystemKind::Fat32, FileSystemKind::Exfat, FileSystemKind::Ntfs}) {
        SCOPED_TRACE(kind == FileSystemKind::Fat32 ? "FAT32" : kind == FileSystemKind::Exfat ? "exFAT" : "NTFS");
        MountedImage image(kind);
        WRENFOLD_REQUIRE_MOUNTED(image);
        TemporaryDirectory sources;
        std::string log;
        for (int file = 0; file < 5; ++file) {
            writeFile(sources / nameOf(file), contentOf(file));
            ASSERT_EQ(::chmod((sources / nameOf(file)).c_str(), 0644), 0);
            log += entryLine(sources / nameOf(file)) + "\r\n";
        }
        writeFile(sources / "MATCH.LOG", log);
        ASSERT_EQ(parseAndCopy(sources / "MATCH.LOG", image.mountPoint()).totals, (RunTotals{5, 5}));

        const FileDescriptor written(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
        ASSERT_GE(::inotify_add_watch(written.get(), image.mountPoint().c_str(),
                                      IN_CREATE | IN_MOVED_TO | IN_CLOSE_WRITE | IN_DELETE),
                  0);
        ASSERT_EQ(parseAndCopy(sources / "MATCH.LOG", image.mountPoint()).totals, (RunTotals{5, 5}));
        char events[4096];
        EXPECT_LT(::read(written.get(), events, sizeof events), 0) << "a copy was written again";
        for (int file = 0; file < 5; ++file)
            EXPECT_EQ(readFile(image.mountPoint() + "/" + nameOf(file)), contentOf(file)) << nameOf(file);
    }
}

// fusefat takes only ASCII names: that entry fails alone.
TEST(MountedOutput, NameTheDriveRefusesFailsThatEntryAlone)
{
    MountedImage image(FileSystemKind::Fat32);
    WRENFOLD_REQUIRE_MOUNTED(image);
    TemporaryDirectory sources;
    writeFile(sources / "BEFORE.BIN", "before");
    writeFile(sources / "CANCI\xC3\x93N.MP3", "song");
    writeFile(sources / "AFTER.BIN", "after");
    writeFile(sources / "MATCH.LOG", entryLine(sources / "BEFORE.BIN") + "\r\n" +
                                         entryLine(sources / "CANCI\xC3\x93N.MP3") + "\r\n" +
                                         entryLine(sources / "AFTER.BIN") + "\r\n");

    const RunResult result = parseAndCopy(sources / "MATCH.LOG", image.mountPoint());
    ASSERT_TRUE(result.status.ok());
    EXPECT_EQ(result.totals, (RunTotals{3, 2}));
    EXPECT_EQ(listDirectory(image.mountPoint()), "AFTER.BIN BEFORE.BIN");
    EXPECT_EQ(readFile(image.mountPoint() + "/AFTER.BIN"), "after");
}

}  // namespace
}  // namespace wrenfold
