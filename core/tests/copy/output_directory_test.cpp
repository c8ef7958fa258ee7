#include "copy/output_directory.h"

#include "byte_description.h"
#include "child_process/child_process.h"
#include "copy/copy_support.h"
#include "core/file_descriptor.h"
#include "hidden_proc.h"
#include "mounted_image.h"
#include "mounted_tmpfs.h"
#include "temporary_directory.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <vector>

namespace wrenfold {
namespace {

using testing::copyInto;
using testing::describeBytes;
using testing::listDirectory;
using testing::MountedTmpfs;
using testing::outputAt;
using testing::readFile;
using testing::TemporaryDirectory;
using testing::writeFile;

// One copy into the folder of destinationPath under its last component, as a
// run makes it.
Status copyFile(const std::string& sourcePath, const std::string& destinationPath)
{
    const auto slash = destinationPath.rfind('/');
    OutputDirectory output = outputAt(destinationPath.substr(0, slash));
    return copyInto(output, sourcePath, destinationPath.substr(slash + 1));
}

std::string randomBytes(std::size_t size)
{
    std::mt19937 generator(7);
    std::string bytes(size, '\0');
    for (char& byte : bytes)
        byte = static_cast<char>(generator());
    return bytes;
}

// True when both files can be read and hold the same bytes. They are read a
// chunk at a time, so that a large fixture is never held in memory whole.
bool sameContent(const std::string& one, const std::string& other)
{
    std::ifstream first(one, std::ios::binary);
    std::ifstream second(other, std::ios::binary);
    std::vector<char> firstChunk(1024 * 1024);
    std::vector<char> secondChunk(firstChunk.size());
    while (first && second) {
        first.read(firstChunk.data(), static_cast<std::streamsize>(firstChunk.size()));
        second.read(secondChunk.data(), static_cast<std::streamsize>(secondChunk.size()));
        if (first.gcount() != second.gcount() ||
            !std::equal(firstChunk.begin(), firstChunk.begin() + first.gcount(), secondChunk.begin()))
            return false;
    }
    return first.eof() && second.eof();
}

TEST(CopyFile, CopiesContentPermissionsAndTimesExactly)
{
    TemporaryDirectory dir;
    const std::string content = randomBytes(3 * 1024 * 1024 + 17);
    writeFile(dir / "src/A.BIN", content);
    ASSERT_EQ(::chmod((dir / "src/A.BIN").c_str(), 06751), 0);
    const struct timespec times[2] = {{1000000000, 0}, {1234567890, 500}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (dir / "src/A.BIN").c_str(), times, 0), 0);
    ::mkdir((dir / "out").c_str(), 0755);

    const Status result = copyFile(dir / "src/A.BIN", dir / "out/A.BIN");

    ASSERT_EQ(result.code(), Status::Code::Ok) << result.cause();
    EXPECT_EQ(describeBytes(readFile(dir / "out/A.BIN")), describeBytes(content));
    struct stat copy {};
    ASSERT_EQ(::stat((dir / "out/A.BIN").c_str(), &copy), 0);
    EXPECT_EQ(copy.st_mode & 07777, 0751u) << "set-id bits are dropped";
    EXPECT_EQ(copy.st_mtim.tv_sec, 1234567890);
    EXPECT_EQ(copy.st_mtim.tv_nsec, 500);
    EXPECT_EQ(listDirectory(dir / "out"), "A.BIN");
}

TEST(CopyFile, ReplacesAnExistingFileAndAnEmptySourceEmptiesIt)
{
    TemporaryDirectory dir;
    writeFile(dir / "new", "");
    writeFile(dir / "out/X", "old content");
    ASSERT_EQ(copyFile(dir / "new", dir / "out/X").code(), Status::Code::Ok);
    EXPECT_EQ(readFile(dir / "out/X"), "");
}

TEST(CopyFile, CopiesAcrossFileSystems)
{
    TemporaryDirectory shared("/dev/shm");
    TemporaryDirectory local;
    const std::string content = randomBytes(300 * 1024);
    writeFile(shared / "A", content);
    ASSERT_EQ(copyFile(shared / "A", local / "A").code(), Status::Code::Ok);
    EXPECT_EQ(describeBytes(readFile(local / "A")), describeBytes(content));
}

TEST(CopyFile, SourcesThatAreNotRegularFilesFailAtOnce)
{
    TemporaryDirectory dir;
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
    ::mkdir((dir / "folder").c_str(), 0755);
    writeFile(dir / "out/keep", "earlier");
    const std::pair<std::string, Status::Code> cases[] = {
        {dir / "fifo", Status::Code::NotARegularFile},         {dir / "folder", Status::Code::NotARegularFile},
        {"/dev/zero", Status::Code::NotARegularFile},          {dir / "missing", Status::Code::NotFound},
        {dir / "missing/below", Status::Code::NotFound},       {dir / "out/keep/below", Status::Code::NotFound},
        {dir / std::string(300, 'N'), Status::Code::NotFound},
    };
    for (const auto& [source, status] : cases) {
        EXPECT_EQ(copyFile(source, dir / "out/keep").code(), status) << source;
        EXPECT_EQ(readFile(dir / "out/keep"), "earlier") << source;
    }
    EXPECT_EQ(listDirectory(dir / "out"), "keep");
}

TEST(CopyFile, DirectoryAtTheDestinationIsNeverWrittenInto)
{
    TemporaryDirectory dir;
    writeFile(dir / "A", "content");
    ::mkdir((dir / "out").c_str(), 0755);
    ::mkdir((dir / "out/A").c_str(), 0755);
    for (const std::string& destination : {dir / "out/A", dir / "out/", dir / "out/.", dir / "out/.."}) {
        EXPECT_EQ(copyFile(dir / "A", destination).code(), Status::Code::Failed) << destination;
    }
    EXPECT_EQ(listDirectory(dir / "out"), "A");
    EXPECT_EQ(listDirectory(dir / "out/A"), "");
}

TEST(CopyFile, SymbolicLinkAtTheDestinationIsReplacedNotFollowed)
{
    TemporaryDirectory dir;
    writeFile(dir / "A", "new");
    writeFile(dir / "elsewhere", "must stay");
    ::mkdir((dir / "out").c_str(), 0755);
    ASSERT_EQ(::symlink((dir / "elsewhere").c_str(), (dir / "out/A").c_str()), 0);

    ASSERT_EQ(copyFile(dir / "A", dir / "out/A").code(), Status::Code::Ok);
    struct stat destination {};
    ASSERT_EQ(::lstat((dir / "out/A").c_str(), &destination), 0);
    EXPECT_TRUE(S_ISREG(destination.st_mode));
    EXPECT_EQ(readFile(dir / "out/A"), "new");
    EXPECT_EQ(readFile(dir / "elsewhere"), "must stay");
}

TEST(CopyFile, SourceOntoItselfIsLeftAsItWas)
{
    TemporaryDirectory dir;
    writeFile(dir / "A", "precious");
    const struct timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (dir / "A").c_str(), times, 0), 0);
    ASSERT_EQ(::link((dir / "A").c_str(), (dir / "hardlink").c_str()), 0);

    EXPECT_EQ(copyFile(dir / "A", dir / "A").code(), Status::Code::SameFile);
    EXPECT_EQ(copyFile(dir / "A", dir / "hardlink").code(), Status::Code::SameFile);
    struct stat source {};
    ASSERT_EQ(::stat((dir / "A").c_str(), &source), 0);
    EXPECT_EQ(readFile(dir / "A"), "precious");
    EXPECT_EQ(source.st_mtim.tv_sec, 1000000000);
    EXPECT_EQ(listDirectory(dir.path()), "A hardlink");
}

// Copies a 256 KiB file "big" into the folder "out", over an earlier "big"
// there or onto a free name, in a child whose file size limit is 64 KiB and
// which meets SIGXFSZ with onLimit. True when that copy failed.
bool copyPastTheSizeLimitFails(const TemporaryDirectory& dir, bool earlierFile, void (*onLimit)(int))
{
    writeFile(dir / "big", randomBytes(256 * 1024));
    ::mkdir((dir / "out").c_str(), 0755);
    if (earlierFile)
        writeFile(dir / "out/big", "earlier");
    return child::runBody([&] {
               struct sigaction action {};
               action.sa_handler = onLimit;
               ::sigaction(SIGXFSZ, &action, nullptr);
               const struct rlimit limit = {64 * 1024, 64 * 1024};
               ::setrlimit(RLIMIT_FSIZE, &limit);
               return copyFile(dir / "big", dir / "out/big").code() == Status::Code::Failed ? 0 : 1;
           }).exitStatus == 0;
}

// Over a file that is there the copy replaces it by rename; onto a free name
// it links an unnamed file. A failure partway must leave no trace either way.
TEST(CopyFile, FileSizeLimitLeavesTheEarlierFileOrNothingAndNoTemporaryFile)
{
    for (const bool earlierFile : {true, false}) {
        TemporaryDirectory dir;
        EXPECT_TRUE(copyPastTheSizeLimitFails(dir, earlierFile, SIG_IGN)) << earlierFile;
        EXPECT_EQ(listDirectory(dir / "out"), earlierFile ? "big" : "") << earlierFile;
        if (earlierFile) {
            EXPECT_EQ(readFile(dir / "out/big"), "earlier");
        }
    }
}

// At the limit itself the kernel refuses even to copy nothing more, so the
// end of a source that fits exactly must not read as a failure.
TEST(CopyFile, FileUpToTheFileSizeLimitIsCopiedWhole)
{
    constexpr std::size_t limitBytes = 64 * 1024;
    for (const std::size_t size : {limitBytes - 1, limitBytes}) {
        TemporaryDirectory dir;
        const std::string content = randomBytes(size);
        writeFile(dir / "fits", content);
        const auto status = child::runBody([&] {
                                const struct rlimit limit = {limitBytes, limitBytes};
                                ::signal(SIGXFSZ, SIG_IGN);
                                ::setrlimit(RLIMIT_FSIZE, &limit);
                                return copyFile(dir / "fits", dir / "copy").ok() ? 0 : 1;
                            }).exitStatus;
        EXPECT_EQ(status, 0) << size;
        EXPECT_TRUE(readFile(dir / "copy") == content) << size;
        EXPECT_EQ(listDirectory(dir.path()), "copy fits") << size;
    }
}

// Where the signal handler moves the output directory to.
const char* directoryToMove = nullptr;
const char* movedDirectory = nullptr;

void moveDirectoryAway(int)
{
    ::rename(directoryToMove, movedDirectory);
}

// The size limit's signal arrives while the temporary file exists, so its
// handler moves the output directory away at exactly that moment.
TEST(CopyFile, OutputDirectoryMovedAwayMidCopyKeepsNoTemporaryFile)
{
    for (const bool earlierFile : {true, false}) {
        TemporaryDirectory dir;
        const std::string from = dir / "out";
        const std::string to = dir / "moved";
        directoryToMove = from.c_str();
        movedDirectory = to.c_str();
        EXPECT_TRUE(copyPastTheSizeLimitFails(dir, earlierFile, moveDirectoryAway)) << earlierFile;
        EXPECT_EQ(listDirectory(to), earlierFile ? "big" : "") << earlierFile;
        if (earlierFile) {
            EXPECT_EQ(readFile(to + "/big"), "earlier");
        }
    }
}

TEST(CopyFile, FullFileSystemLeavesTheEarlierFileAndNoTemporaryFile)
{
    TemporaryDirectory dir;
    ::mkdir((dir / "small").c_str(), 0755);
    const MountedTmpfs small(dir / "small", "256k");
    WRENFOLD_REQUIRE_MOUNTED(small);
    writeFile(dir / "big", randomBytes(1024 * 1024));
    writeFile(dir / "small/big", "earlier");

    EXPECT_EQ(copyFile(dir / "big", dir / "small/big").code(), Status::Code::Failed);
    EXPECT_EQ(readFile(dir / "small/big"), "earlier");
    EXPECT_EQ(listDirectory(dir / "small"), "big");
}

TEST(CopyFile, ReadOnlyOutputDirectoryFailsAndChangesNothing)
{
    TemporaryDirectory dir;
    writeFile(dir / "A", "new");
    writeFile(dir / "out/A", "earlier");
    ASSERT_EQ(::chmod((dir / "out").c_str(), 0555), 0);
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    const auto status = child::runBodyAsOrdinaryUser(
        [&] { return copyFile(dir / "A", dir / "out/A").code() == Status::Code::Failed ? 0 : 1; });
    if (!status)
        GTEST_SKIP() << "cannot switch to an ordinary user";
    EXPECT_EQ(status->exitStatus, 0);
    EXPECT_EQ(readFile(dir / "out/A"), "earlier");
    EXPECT_EQ(listDirectory(dir / "out"), "A");
}

TEST(CopyFile, SymbolicLinkSourceInTheOutputDirectoryIsItsOwnDestination)
{
    TemporaryDirectory dir;
    writeFile(dir / "elsewhere/REAL.BIN", "real");
    ::mkdir((dir / "out").c_str(), 0755);
    ASSERT_EQ(::symlink((dir / "elsewhere/REAL.BIN").c_str(), (dir / "out/LINK.BIN").c_str()), 0);

    EXPECT_EQ(copyFile(dir / "out/LINK.BIN", dir / "out/LINK.BIN").code(), Status::Code::SameFile);
    struct stat entry {};
    ASSERT_EQ(::lstat((dir / "out/LINK.BIN").c_str(), &entry), 0);
    EXPECT_TRUE(S_ISLNK(entry.st_mode)) << "the link stays a link";
    EXPECT_EQ(listDirectory(dir / "out"), "LINK.BIN");
}

TEST(CopyFile, SparseSourceStaysSparse)
{
    TemporaryDirectory dir;
    constexpr off_t size = 256 * 1024 * 1024;
    const std::string data = randomBytes(64 * 1024);
    {
        const FileDescriptor source(::open((dir / "SPARSE.BIN").c_str(), O_WRONLY | O_CREAT, 0644));
        // Data at the start and in the middle, a hole at the end.
        ASSERT_EQ(::pwrite(source.get(), data.data(), data.size(), 0), static_cast<ssize_t>(data.size()));
        ASSERT_EQ(::pwrite(source.get(), data.data(), data.size(), size / 2), static_cast<ssize_t>(data.size()));
        ASSERT_EQ(::ftruncate(source.get(), size), 0);
    }
    struct stat source {};
    ASSERT_EQ(::stat((dir / "SPARSE.BIN").c_str(), &source), 0);
    if (source.st_blocks * 512 >= size)
        GTEST_SKIP() << "this file system keeps no holes";
    ::mkdir((dir / "out").c_str(), 0755);

    const Status result = copyFile(dir / "SPARSE.BIN", dir / "out/SPARSE.BIN");
    ASSERT_EQ(result.code(), Status::Code::Ok) << result.cause();
    struct stat copy {};
    ASSERT_EQ(::stat((dir / "out/SPARSE.BIN").c_str(), &copy), 0);
    EXPECT_EQ(copy.st_size, size);
    EXPECT_LE(copy.st_blocks, source.st_blocks + 64) << "allocated 512-byte blocks";
    EXPECT_TRUE(sameContent(dir / "out/SPARSE.BIN", dir / "SPARSE.BIN"));
}

// The kernel cannot copy between two file systems, so this copy goes through
// the copy buffer; under an address-space limit that leaves no room for a
// new one, only a buffer allocated before can carry it.
TEST(CopyFile, AddressSpaceLimitDoesNotStopACopyThroughTheBuffer)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer reserves address space the limit would refuse";
#endif
    TemporaryDirectory shared("/dev/shm");
    TemporaryDirectory local;
    const std::string content = randomBytes(300 * 1024);
    writeFile(shared / "A", content);
    OutputDirectory output = outputAt(local.path());
    const std::string source = shared / "A";
    const std::string name = "A";
    const auto status = child::runBody([&] {
                            const struct rlimit limit = {0, RLIM_INFINITY};
                            ::setrlimit(RLIMIT_AS, &limit);
                            return copyInto(output, source, name).ok() ? 0 : 1;
                        }).exitStatus;
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(readFile(local / "A") == content);
}

// Another run finishing the same name while this copy fails: its file must stay.
TEST(CopyFile, FailedCopyNeverRemovesAFileThatAppearedMeanwhile)
{
    static std::string otherRunsCopy;
    static std::string destination;
    TemporaryDirectory dir;
    otherRunsCopy = dir / "other";
    destination = dir / "out/big";
    writeFile(otherRunsCopy, "the other run's copy");
    EXPECT_TRUE(
        copyPastTheSizeLimitFails(dir, false, [](int) { ::rename(otherRunsCopy.c_str(), destination.c_str()); }));
    EXPECT_EQ(readFile(dir / "out/big"), "the other run's copy");
    EXPECT_EQ(listDirectory(dir / "out"), "big");
}

// Without /proc an unnamed file cannot be given a name: copies go through
// named temporary files instead, and leave none behind.
TEST(CopyFile, WithoutProcCopiesStillReplaceAndCreate)
{
    TemporaryDirectory dir;
    writeFile(dir / "A", "new a");
    writeFile(dir / "B", "new b");
    ASSERT_EQ(::chmod((dir / "B").c_str(), 0666), 0);
    writeFile(dir / "out/A", "earlier");
    const auto status = child::runBody([&] {
                            // Without /proc the umask cannot be read: the copy is given its mode whatever it lost.
                            ::umask(022);
                            if (!testing::hideProc())
                                return 125;
                            OutputDirectory output = outputAt(dir / "out");
                            const bool copied =
                                copyInto(output, dir / "A", "A").ok() && copyInto(output, dir / "B", "B").ok();
                            return copied ? 0 : 1;
                        }).exitStatus;
    if (status == 125)
        GTEST_SKIP() << "cannot hide /proc here";
    EXPECT_EQ(status, 0);
    EXPECT_EQ(readFile(dir / "out/A"), "new a");
    EXPECT_EQ(readFile(dir / "out/B"), "new b");
    EXPECT_EQ(listDirectory(dir / "out"), "A B");
    struct stat copy {};
    ASSERT_EQ(::stat((dir / "out/B").c_str(), &copy), 0);
    EXPECT_EQ(copy.st_mode & 07777, 0666u);
}

// Their sizes say nothing of their contents (a sysfs file has 4096 bytes and
// no blocks): a copy could hold bytes that reading never gave.
TEST(CopyFile, SourcesOnPseudoFileSystemsAreRefusedAndNothingIsWritten)
{
    TemporaryDirectory dir;
    ::mkdir((dir / "out").c_str(), 0755);
    const char* sources[] = {"/proc/self/status", "/proc/version", "/sys/kernel/mm/transparent_hugepage/enabled",
                             "/sys/devices/system/cpu/online", "/sys/fs/cgroup/cgroup.controllers"};
    int tried = 0;
    for (const char* source : sources) {
        if (::access(source, R_OK) != 0)
            continue;
        ++tried;
        const Status result = copyFile(source, dir / "out/COPY");
        EXPECT_EQ(result.code(), Status::Code::OnPseudoFileSystem) << source;
        EXPECT_EQ(result.cause(), "open the source: it is on a pseudo file system") << source;
    }
    EXPECT_GE(tried, 2);
    EXPECT_EQ(listDirectory(dir / "out"), "");
}

// Holds an exclusive flock on a file from another process, as a live run
// holds its temporary file, until it goes out of scope.
class LockingProcess {
public:
    explicit LockingProcess(const std::string& path)
    {
        int locked[2];
        if (::pipe(locked) != 0 || ::pipe(hold_) != 0)
            return;
        child_ = ::fork();
        if (child_ == 0) {
            ::close(hold_[1]);
            const int fd = ::open(path.c_str(), O_RDWR);
            const char answer = fd >= 0 && ::flock(fd, LOCK_EX) == 0 ? 'y' : 'n';
            [[maybe_unused]] const ssize_t told = ::write(locked[1], &answer, 1);
            char ignored;
            [[maybe_unused]] const ssize_t held = ::read(hold_[0], &ignored, 1);
            std::_Exit(0);
        }
        char answer = 'n';
        holds_ = child_ > 0 && ::read(locked[0], &answer, 1) == 1 && answer == 'y';
        ::close(locked[0]);
        ::close(locked[1]);
        ::close(hold_[0]);
    }
    ~LockingProcess()
    {
        ::close(hold_[1]);
        if (child_ > 0)
            ::waitpid(child_, nullptr, 0);
    }
    bool holds() const { return holds_; }

private:
    int hold_[2] = {-1, -1};
    pid_t child_ = -1;
    bool holds_ = false;
};

// A killed run leaves its temporary file; a run that starts clears it, but
// only that: never a file another live run holds, nor one that merely looks
// like it.
TEST(OutputDirectory, StartRemovesOnlyTemporaryFilesNoLiveRunHolds)
{
    TemporaryDirectory dir;
    writeFile(dir / "out/.wrenfold-AbC123", "left by a killed run");
    writeFile(dir / "out/.wrenfold-000000", "");
    ASSERT_EQ(::chmod((dir / "out/.wrenfold-000000").c_str(), 0400), 0);
    writeFile(dir / "out/.wrenfold-Held01", "another run's, still being written");
    const std::pair<const char*, const char*> lookalikes[] = {
        {".wrenfold-AbC12", "one letter short"},
        {".wrenfold-AbC1234", "one letter over"},
        {".wrenfold-AbC_12", "not a letter"},
        {".wrenfold-AbCÃ©", "not ASCII"},
        {".Wrenfold-AbC123", "other letter case"},
        {"wrenfold-AbC123", "no dot"},
        {"COPY.BIN", "a copy"},
    };
    for (const auto& [name, content] : lookalikes)
        writeFile(dir / "out/" + name, content);
    ::mkdir((dir / "out/.wrenfold-Folder").c_str(), 0755);
    ASSERT_EQ(::symlink((dir / "target").c_str(), (dir / "out/.wrenfold-Link01").c_str()), 0);
    writeFile(dir / "target", "what the link names");
    ASSERT_EQ(::mkfifo((dir / "out/.wrenfold-Fifo01").c_str(), 0644), 0);
    const LockingProcess otherRun(dir / "out/.wrenfold-Held01");
    ASSERT_TRUE(otherRun.holds());

    const OutputDirectory output = outputAt(dir / "out");

    EXPECT_EQ(listDirectory(dir / "out"),
              ".Wrenfold-AbC123 .wrenfold-AbC12 .wrenfold-AbC1234 .wrenfold-AbC_12 .wrenfold-AbCÃ© "
              ".wrenfold-Fifo01 .wrenfold-Folder .wrenfold-Held01 .wrenfold-Link01 COPY.BIN wrenfold-AbC123");
    EXPECT_EQ(readFile(dir / "out/.wrenfold-Held01"), "another run's, still being written");
    EXPECT_EQ(readFile(dir / "target"), "what the link names");
}

// As an ordinary user, over an earlier file and onto a free name. Before
// Linux 6.10 such a user may not link a file by its descriptor, so unnamed
// copies are named through /proc; and a drop folder, which its owner may
// write in but not list, still takes copies and has them written out.
TEST(CopyFile, AsAnOrdinaryUserCopiesReplaceAndCreate)
{
    const struct {
        const char* name;
        mode_t outputMode;
    } rows[] = {
        {"a folder its owner may list", 0755},
        {"a drop folder its owner may write in but not list", 0300},
    };
    for (const auto& row : rows) {
        TemporaryDirectory dir;
        writeFile(dir / "A", "new a");
        writeFile(dir / "B", "new b");
        writeFile(dir / "out/A", "earlier");
        // Root hands the output to the user the copy runs as; an ordinary
        // user owns it already.
        if (::geteuid() == 0) {
            for (const std::string& path : {dir / "out", dir / "out/A"})
                ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
        }
        ASSERT_EQ(::chmod((dir / "out").c_str(), row.outputMode), 0);
        ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
        const auto status = child::runBodyAsOrdinaryUser([&] {
            OutputDirectory output = outputAt(dir / "out");
            const bool copied = copyInto(output, dir / "A", "A").ok() && copyInto(output, dir / "B", "B").ok();
            return copied && output.flush().ok() ? 0 : 1;
        });
        if (!status)
            GTEST_SKIP() << "cannot switch to an ordinary user";
        EXPECT_EQ(status->exitStatus, 0) << row.name;
        EXPECT_EQ(readFile(dir / "out/A"), "new a") << row.name;
        EXPECT_EQ(readFile(dir / "out/B"), "new b") << row.name;
        // A test run as an ordinary user is the drop folder's owner, who may not list it.
        ASSERT_EQ(::chmod((dir / "out").c_str(), 0755), 0);
        EXPECT_EQ(listDirectory(dir / "out"), "A B") << row.name;
    }
}

TEST(CopyFile, MissingOutputDirectoryFailsWithItsReason)
{
    TemporaryDirectory dir;
    writeFile(dir / "A", "a");
    OutputDirectory output = outputAt(dir / "absent");
    const Status result = copyInto(output, dir / "A", "A");
    EXPECT_EQ(result.code(), Status::Code::Failed);
    EXPECT_EQ(result.cause(), "open the output directory: No such file or directory");
}

}  // namespace
}  // namespace wrenfold
