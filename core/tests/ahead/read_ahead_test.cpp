// The read-ahead asks the kernel for the next entries' files while the run
// copies: a hint that must neither take what the run needs nor open what a
// run never opens.
#include "ahead/read_ahead.h"

#include "core/run.h"
#include "host/drive_root.h"
#include "log/line_reader.h"

#include "child_process/child_process.h"
#include "child_process/refused_system_call.h"
#include "core/file_descriptor.h"
#include "mounted_image.h"
#include "temporary_directory.h"

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>

namespace wrenfold {
namespace {

using testing::driveText;
using testing::entryLine;
using testing::FileSystemKind;
using testing::listDirectory;
using testing::MountedImage;
using testing::TemporaryDirectory;
using testing::writeFile;

TEST(ReadAhead, UnderASmallDescriptorLimitAColdRunCopiesAsManyFilesAsWithoutIoUring)
{
    constexpr int files = 2000;
    MountedImage image(FileSystemKind::Xfs);
    WRENFOLD_REQUIRE_MOUNTED(image);
    std::string log;
    for (int i = 0; i < files; ++i) {
        const std::string name = std::to_string(i) + ".BIN";
        writeFile(image.mountPoint() + "/src/" + name, std::string(4096, static_cast<char>('a' + i % 26)));
        log.append(".\\src\\").append(name).append("\r\n");
    }
    writeFile(image.mountPoint() + "/MATCH.LOG", log);
    for (const bool ioUring : {true, false}) {
        const TemporaryDirectory output;
        ASSERT_TRUE(image.remount());
        const child::Outcome outcome = child::runBody([&] {
            constexpr rlim_t fewDescriptors = 40;
            const struct rlimit limit = {fewDescriptors, fewDescriptors};
            if (::setrlimit(RLIMIT_NOFILE, &limit) != 0 || (!ioUring && !child::refuseSystemCall(SYS_io_uring_setup)))
                return 126;
            const RunResult result = parseAndCopy(image.mountPoint() + "/MATCH.LOG", output.path());
            return result.status.ok() && result.totals == RunTotals{files, files} ? 0 : 1;
        });
        ASSERT_NE(outcome.exitStatus, 126) << "cannot set the limit or refuse io_uring here";
        EXPECT_EQ(outcome.exitStatus, 0) << (ioUring ? "with io_uring" : "with io_uring refused");
    }
}

// The files of pseudo file systems such as /sys make their contents up when
// read, and opening one may act: the read-ahead never opens one, however
// often the log lists it, whether it asks through io_uring or by plain calls.
TEST(ReadAhead, NeverOpensAFileOfAPseudoFileSystem)
{
    std::string pseudo;
    for (const char* candidate : {"/sys/kernel/profiling", "/sys/kernel/uevent_seqnum", "/sys/power/state"}) {
        struct stat file {};
        if (::stat(candidate, &file) == 0 && S_ISREG(file.st_mode) && file.st_size > 0) {
            pseudo = candidate;
            break;
        }
    }
    if (pseudo.empty())
        GTEST_SKIP() << "no file of /sys to list here";
    const FileDescriptor opens(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (::inotify_add_watch(opens.get(), pseudo.c_str(), IN_OPEN) < 0)
        GTEST_SKIP() << "no inotify watch to be had here (fs.inotify.max_user_watches reached?)";
    const TemporaryDirectory dir;
    std::string log;
    constexpr int entries = 3000;
    for (int i = 0; i < entries; ++i)
        log += entryLine(pseudo) + "\r\n";
    writeFile(dir / "MATCH.LOG", log);
    ::mkdir((dir / "out").c_str(), 0755);
    for (const bool ioUring : {true, false}) {
        const child::Outcome outcome = child::runBody([&] {
            if (!ioUring && !child::refuseSystemCall(SYS_io_uring_setup))
                return 126;
            const RunResult result = parseAndCopy(driveText(dir / "MATCH.LOG"), dir / "out");
            return result.status.ok() && result.totals == RunTotals{entries, 0} ? 0 : 1;
        });
        ASSERT_NE(outcome.exitStatus, 126) << "cannot refuse io_uring here";
        EXPECT_EQ(outcome.exitStatus, 0) << (ioUring ? "with io_uring" : "with io_uring refused");
        char events[4096];
        // The kernel notes an open before the open returns.
        EXPECT_LT(::read(opens.get(), events, sizeof events), 0)
            << pseudo << " was opened " << (ioUring ? "with io_uring" : "with io_uring refused");
    }
    EXPECT_EQ(listDirectory(dir / "out"), "");
}

// Cold files in a folder of a drive, and a log that lists them one a line.
struct ColdFiles {
    explicit ColdFiles(int count)
    {
        std::string log;
        for (int file = 0; file < count; ++file) {
            const std::string name = numbered("f", file);
            writeFile(dir / ("drive/src/" + name), std::string(4096, 'x'));
            // Written out, then dropped from the cache: the read-ahead asks for it.
            const FileDescriptor written(::open((dir / ("drive/src/" + name)).c_str(), O_RDONLY | O_CLOEXEC));
            ::fdatasync(written.get());
            ::posix_fadvise(written.get(), 0, 0, POSIX_FADV_DONTNEED);
            log += ".\\src\\" + name + "\r\n";
        }
        writeFile(dir / "drive/MATCH.LOG", log);
    }
    static std::string numbered(const char* prefix, int number)
    {
        std::string name(prefix);
        name += std::to_string(1000 + number).substr(1);
        return name;
    }

    TemporaryDirectory dir;
};

// Reached at an entry, the read-ahead asks for the files of the entries
// after it, up to its depth of lines, and for no other. By plain calls, so
// that each request is made before the call returns.
TEST(ReadAhead, AsksForTheFilesOfTheEntriesAfterTheOneReachedUpToItsDepth)
{
    const ColdFiles cold(300);
    const FileDescriptor opens(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (::inotify_add_watch(opens.get(), (cold.dir / "drive/src").c_str(), IN_OPEN) < 0)
        GTEST_SKIP() << "no inotify watch to be had here (fs.inotify.max_user_watches reached?)";
    const FileDescriptor log(::open((cold.dir / "drive/MATCH.LOG").c_str(), O_RDONLY | O_CLOEXEC));
    for (const std::uint64_t reached : {1, 150}) {
        const child::Outcome outcome = child::runBody([&] {
            // /proc/self/fd is the child's own only when opened in it.
            DriveRoot drive;
            if (!child::refuseSystemCall(SYS_io_uring_setup) || !drive.openRoot(cold.dir / "drive").ok())
                return 125;
            LineReader reader(log.get());
            for (std::uint64_t line = 0; line < reached; ++line)
                if (!reader.next())
                    return 1;
            SourceFinder finder(drive, "C:\\", "C:\\OUT");
            const OutputDirectory output(drive, FileDescriptor(), false, Status::failed("open", ENOENT));
            ReadAhead readAhead(drive, finder, output, log.get(), LineReader::untilTheEnd, 0);
            readAhead.entryReached(reached, reader.position());
            return 0;
        });
        ASSERT_EQ(outcome.exitStatus, 0) << "cannot refuse io_uring here, or the log is short";
        std::set<std::string> opened;
        alignas(8) char events[64 * 1024];
        for (ssize_t got; (got = ::read(opens.get(), events, sizeof events)) > 0;)
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const struct inotify_event*>(events + at);
                opened.insert(event->name);
                at += static_cast<ssize_t>(sizeof(struct inotify_event) + event->len);
            }
        std::set<std::string> expected;
        for (std::uint64_t line = reached + 1; line <= std::min<std::uint64_t>(reached + ReadAhead::depth, 300); ++line)
            expected.insert(ColdFiles::numbered("f", static_cast<int>(line - 1)));
        EXPECT_EQ(opened, expected) << "reached at line " << reached;
    }
}

// How many io_uring instances the process has open.
int ringsOpen()
{
    int rings = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        rings += std::filesystem::read_symlink(entry.path(), error).string() == "anon_inode:[io_uring]";
    }
    return rings;
}

// With fewer than eight descriptors to spare under the process's limit the
// read-ahead sets up no ring, whose requests would hold descriptors the run
// needs; with more it does.
TEST(ReadAhead, MakesNoRingWithFewDescriptorsToSpare)
{
    const ColdFiles cold(10);
    for (const int spare : {5, 20}) {
        const child::Outcome outcome = child::runBody([&] {
            ::close_range(3, ~0u, 0);
            DriveRoot drive;
            const FileDescriptor log(::open((cold.dir / "drive/MATCH.LOG").c_str(), O_RDONLY | O_CLOEXEC));
            if (!drive.openRoot(cold.dir / "drive").ok() || !drive.kernelResolves())
                return 125;
            constexpr std::size_t reserve = 10;
            // The listing of /proc/self/fd takes one descriptor of its own meanwhile.
            const auto open =
                static_cast<rlim_t>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"), {}) - 1);
            const struct rlimit limit = {open + reserve + static_cast<rlim_t>(spare),
                                         open + reserve + static_cast<rlim_t>(spare)};
            if (::setrlimit(RLIMIT_NOFILE, &limit) != 0)
                return 125;
            SourceFinder finder(drive, "C:\\", "C:\\OUT");
            const OutputDirectory output(drive, FileDescriptor(), false, Status::failed("open", ENOENT));
            const ReadAhead readAhead(drive, finder, output, log.get(), LineReader::untilTheEnd, reserve);
            return ringsOpen();
        });
        ASSERT_NE(outcome.exitStatus, 125) << "cannot set the limit here";
        EXPECT_EQ(outcome.exitStatus, spare >= 8 ? 1 : 0) << spare << " descriptors to spare";
    }
}

}  // namespace
}  // namespace wrenfold
