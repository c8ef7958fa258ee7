// The read-ahead holds descriptors while the kernel reads the next entries'
// files from a cold drive: however few descriptors the process may have, it
// never takes one that a copy needs.
#include "core/run.h"

#include "child_process/child_process.h"
#include "child_process/refused_system_call.h"
#include "mounted_image.h"
#include "temporary_directory.h"

#include <sys/resource.h>
#include <sys/syscall.h>

#include <gtest/gtest.h>

#include <string>

namespace wrenfold {
namespace {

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

}  // namespace
}  // namespace wrenfold
