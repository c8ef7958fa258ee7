#include "host/read_file_closer.h"

#include "core/file_descriptor.h"
#include "host/descriptor_folder.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <vector>

namespace wrenfold {
namespace {

FileDescriptor openNull()
{
    return FileDescriptor(::open("/dev/null", O_RDONLY | O_CLOEXEC));
}

bool isOpen(int fd)
{
    return ::fcntl(fd, F_GETFD) != -1 || errno != EBADF;
}

// Every file given is closed by the end, and never more than mostHeld wait
// for their closes at once, however many are given.
TEST(ReadFileCloser, ClosesEveryFileByItsEndHoldingNoMoreThanItsBound)
{
    const DescriptorFolder descriptors;
    const auto before = descriptors.openCount();
    ASSERT_TRUE(before);
    std::vector<int> given;
    {
        ReadFileCloser closer(descriptors, 0);
        const auto withTheCloser = descriptors.openCount();
        ASSERT_TRUE(withTheCloser);
        // An odd number, so that the last ones given are still to be handed over at the end.
        for (int file = 0; file < 201; ++file) {
            FileDescriptor opened = openNull();
            ASSERT_TRUE(opened.isOpen());
            given.push_back(opened.get());
            closer.close(std::move(opened));
            if (file == 0) {
                EXPECT_TRUE(isOpen(given.front())) << "closed in the caller's thread, not handed to the kernel";
            }
            const auto now = descriptors.openCount();
            ASSERT_TRUE(now);
            ASSERT_LE(*now, *withTheCloser + ReadFileCloser::mostHeld) << "after " << file + 1 << " closes";
        }
    }
    EXPECT_EQ(descriptors.openCount(), before);
}

// Where the process's limit leaves little to spare, a file is closed as it
// is given, so that the run never lacks a descriptor.
TEST(ReadFileCloser, ClosesAtOnceWhereTheLimitLeavesLittleToSpare)
{
    const DescriptorFolder descriptors;
    const auto open = descriptors.openCount();
    ASSERT_TRUE(open);
    struct rlimit limit {};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
    const rlim_t before = limit.rlim_cur;
    limit.rlim_cur = *open + 2 * ReadFileCloser::mostHeld;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &limit), 0);
    {
        ReadFileCloser closer(descriptors, 0);
        FileDescriptor opened = openNull();
        const int fd = opened.get();
        closer.close(std::move(opened));
        EXPECT_FALSE(isOpen(fd));
    }
    limit.rlim_cur = before;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &limit), 0);
}

}  // namespace
}  // namespace wrenfold
