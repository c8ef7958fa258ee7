// The read-ahead asks the kernel for the next entries' files while the run
// copies: a hint that must neither take what the run needs nor open what a
// run never opens.
#include "core/run.h"

#include "child_process/child_process.h"
#include "child_process/refused_system_call.h"
#include "core/file_descriptor.h"
#include "mounted_image.h"
#include "temporary_directory.h"

#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace wrenfold
