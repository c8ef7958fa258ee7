#include "copy/file_content.h"

#include "core/file_descriptor.h"
#include "temporary_directory.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace wrenfold {
namespace {

using testing::readFile;
using testing::TemporaryDirectory;
using testing::writeFile;

// A source that grew after it was opened is copied as large as it was then,
// so that one that never stops growing cannot keep a run going; one that
// shrank is copied as far as it still reaches.
TEST(FileContent, CopiesAtMostTheSizeTheSourceHadWhenOpened)
{
    const TemporaryDirectory dir;
    for (const off_t sizeWhenOpened : {off_t(0), off_t(4), off_t(64)}) {
        writeFile(dir / "source", "0123456789");
        const FileDescriptor from(::open((dir / "source").c_str(), O_RDONLY | O_CLOEXEC));
        struct stat status {};
        ASSERT_EQ(::fstat(from.get(), &status), 0);
        status.st_size = sizeWhenOpened;
        const FileDescriptor to(::open((dir / "copy").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
        std::array<char, 8> buffer{};
        EXPECT_TRUE(copyFileContent(from.get(), to.get(), status, buffer).ok());
        EXPECT_EQ(readFile(dir / "copy"), std::string("0123456789").substr(0, sizeWhenOpened)) << sizeWhenOpened;
    }
}

// The same for a sparse source, whose holes stay holes: its data regions are
// copied up to that size and no further, wherever the size falls.
TEST(FileContent, CopiesASparseSourceAtMostAsLargeAsItWasWhenOpened)
{
    const TemporaryDirectory dir;
    constexpr off_t size = 1024 * 1024;
    const std::string data(4096, 'd');
    {
        const FileDescriptor source(::open((dir / "source").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
        ASSERT_EQ(::pwrite(source.get(), data.data(), data.size(), 0), static_cast<ssize_t>(data.size()));
        ASSERT_EQ(::pwrite(source.get(), data.data(), data.size(), 3 * size / 4), static_cast<ssize_t>(data.size()));
        ASSERT_EQ(::ftruncate(source.get(), size), 0);
    }
    const std::string whole = readFile(dir / "source");
    for (const off_t sizeWhenOpened : {off_t(2048), size / 2, 3 * size / 4 + 1024, size}) {
        const FileDescriptor from(::open((dir / "source").c_str(), O_RDONLY | O_CLOEXEC));
        struct stat status {};
        ASSERT_EQ(::fstat(from.get(), &status), 0);
        if (status.st_blocks * 512 >= size)
            GTEST_SKIP() << "this file system keeps no holes";
        status.st_size = sizeWhenOpened;
        const FileDescriptor to(::open((dir / "copy").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
        std::array<char, 8> buffer{};
        EXPECT_TRUE(copyFileContent(from.get(), to.get(), status, buffer).ok());
        EXPECT_TRUE(readFile(dir / "copy") == whole.substr(0, static_cast<std::size_t>(sizeWhenOpened)))
            << sizeWhenOpened;
    }
}

}  // namespace
}  // namespace wrenfold
