#include "core/run.h"

#include "ahead/read_ahead.h"
#include "bind_mount.h"
#include "blocked_fifo_writer.h"
#include "byte_description.h"
#include "child_process/child_process.h"
#include "child_process/refused_system_call.h"
#include "core/file_descriptor.h"
#include "hidden_proc.h"
#include "log/saturating_count.h"
#include "mounted_image.h"
#include "temporary_directory.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <sched.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <climits>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace wrenfold {
namespace {

using testing::BindMount;
using testing::BlockedFifoWriter;
using testing::describeBytes;
using testing::driveText;
using testing::entryLine;
using testing::folderContents;
using testing::listDirectory;
using testing::readFile;
using testing::TemporaryDirectory;
using testing::textOrDescription;
using testing::writeFile;

RunTotals totalsOf(const RunResult& result)
{
    if (!result.status.ok())
        ADD_FAILURE() << resultText(result, "the log", "the output directory");
    return result.totals;
}

// A log and an output directory in a temporary directory, with drive-style
// texts as a user would type them.
class RunFixture : public ::testing::Test {
protected:
    RunFixture() { ::mkdir(outputHost().c_str(), 0755); }

    std::string logHost() const { return dir / "MATCH.LOG"; }
    std::string outputHost() const { return dir / "Wrenfolded"; }
    std::string logText() const { return driveText(logHost()); }
    std::string outputText() const { return driveText(outputHost()); }
    // A source file in the fixture and the log line that names it.
    std::string source(const std::string& relative, std::string_view content)
    {
        writeFile(dir / relative, content);
        return entryLine(dir / relative);
    }
    RunTotals run() { return totalsOf(parseAndCopy(logText(), outputText())); }

    TemporaryDirectory dir;
};

// One run over a log in the fixture. A log piece "@path" stands for the entry
// line naming that fixture file; sources without content are directories.
struct RunCase {
    const char* name;
    std::vector<std::pair<std::string, std::optional<std::string>>> sources;
    std::vector<std::string> log;
    RunTotals totals;
    std::string output;  // "name=content" of every copy, sorted by name
};

const RunCase runCases[] = {
    {"every listed file under its bare name",
     {{"GAME/DATA/TRACK01.BIN", "track one"}, {"GAME/README.TXT", "read me"}},
     {"Quorval Scrivelet\r\nCopyright nobody\r\n\r\n", "@GAME/DATA/TRACK01.BIN", "\r\n", "@GAME/README.TXT", "\r\n"},
     {5, 2},
     "README.TXT=read me TRACK01.BIN=track one"},
    {"empty log", {}, {}, {0, 0}, ""},
    {"banners and blank lines count and copy nothing",
     {},
     {"Quorval\r\nThis is it\r\n\r\nSee you\r\nList\rSearch\r\n   \r\n"},
     {7, 0},
     ""},
    {"last line without a line end", {{"A.BIN", "a"}}, {"Quorval\r\n", "@A.BIN"}, {2, 1}, "A.BIN=a"},
    {"line feeds alone make one line naming no file",
     {{"A.BIN", "a"}, {"B.BIN", "b"}},
     {"@A.BIN", "\n", "@B.BIN", "\n"},
     {1, 0},
     ""},
    {"missing source passed over", {{"B.BIN", "b"}}, {"@GONE.BIN", "\r\n", "@B.BIN", "\r\n"}, {2, 1}, "B.BIN=b"},
    {"same file name twice, both count and the later wins",
     {{"A/SAME.DAT", "first"}, {"B/SAME.DAT", "second"}},
     {"@A/SAME.DAT", "\r\n", "@B/SAME.DAT", "\r\n"},
     {2, 2},
     "SAME.DAT=second"},
    {"later failed copy of the same name keeps the earlier one",
     {{"A/SAME.DAT", "first"}, {"B/SAME.DAT", std::nullopt}},
     {"@A/SAME.DAT", "\r\n", "@B/SAME.DAT", "\r\n"},
     {2, 1},
     "SAME.DAT=first"},
    {"a copy named as the run's temporary files are fails, so no later run takes it for a left-over",
     {{"src/.wrenfold-AbC123", "x"}},
     {"@src/.wrenfold-AbC123", "\r\n"},
     {1, 0},
     ""},
    {"file names that name a directory fail", {}, {".\\\r\n", "@..", "\r\n", "@.", "\r\n", "@", "\r\n"}, {4, 0}, ""},
    {"overlong line counts, its copy fails and the next line is copied",
     {{"B.BIN", "b"}},
     {".\\" + std::string(8 * PATH_MAX, 'x') + "\r\n", "@B.BIN", "\r\n"},
     {2, 1},
     "B.BIN=b"},
};

class RunCaseTest : public RunFixture, public ::testing::WithParamInterface<RunCase> {};

TEST_P(RunCaseTest, CountsEveryLineAndCopiesEachListedFile)
{
    const RunCase& row = GetParam();
    for (const auto& [path, content] : row.sources) {
        if (content)
            writeFile(dir / path, *content);
        else
            std::filesystem::create_directories(dir / path);
    }
    std::string log;
    for (const std::string& piece : row.log)
        log += piece.starts_with("@") ? entryLine(dir / piece.substr(1)) : piece;
    writeFile(logHost(), log);

    EXPECT_EQ(run(), row.totals);
    std::string output;
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(outputHost()))
        names.insert(entry.path().filename());
    for (const std::string& name : names)
        output += (output.empty() ? "" : " ") + name + "=" + textOrDescription(readFile(outputHost() + "/" + name));
    EXPECT_EQ(output, row.output);
    for (const auto& [path, content] : row.sources) {
        if (content) {
            EXPECT_EQ(readFile(dir / path), *content) << "the source stays";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Logs, RunCaseTest, ::testing::ValuesIn(runCases), [](const auto& info) {
    std::string name = info.param.name;
    for (char& character : name) {
        if (!std::isalnum(static_cast<unsigned char>(character)))
            character = '_';
    }
    return name;
});

TEST_F(RunFixture, MissingOutputDirectoryCopiesNothingButCountsEveryLine)
{
    writeFile(logHost(), source("A.BIN", "a") + "\r\n" + source("B.BIN", "b") + "\r\n");
    const auto result = parseAndCopy(logText(), driveText(dir / "absent"));
    const RunTotals totals = totalsOf(result);
    EXPECT_EQ(totals, (RunTotals{2, 0}));
    EXPECT_EQ(summaryText(totals, "C:\\absent"), "Done, parsed 2 lines and copied 0 files to C:\\absent !");
    EXPECT_FALSE(std::filesystem::exists(dir / "absent")) << "the output directory is never created";
}

TEST_F(RunFixture, EntryThatIsItsOwnDestinationIsLeftAsItWasAndNotCounted)
{
    writeFile(outputHost() + "/SELF.BIN", "precious");
    writeFile(logHost(), entryLine(outputHost() + "/SELF.BIN") + "\r\n");
    EXPECT_EQ(run(), (RunTotals{1, 0}));
    EXPECT_EQ(readFile(outputHost() + "/SELF.BIN"), "precious");
    EXPECT_EQ(listDirectory(outputHost()), "SELF.BIN");
}

TEST_F(RunFixture, SecondRunCopiesAgainWithTheSameTotals)
{
    writeFile(logHost(), source("A.BIN", "a") + "\r\n");
    EXPECT_EQ(run(), (RunTotals{1, 1}));
    writeFile(dir / "A.BIN", "changed");
    EXPECT_EQ(run(), (RunTotals{1, 1}));
    EXPECT_EQ(readFile(outputHost() + "/A.BIN"), "changed");
}

// What is at a destination before a run copies A/X.BIN onto it, and what the
// disk holds after. The source holds sourceContent() with mode 0640 and fixed
// times; "elsewhere" outside the output holds the same bytes with other times.
struct EarlierCopyCase {
    const char* name;
    // Makes the destination, given the fixture's folder and the destination path.
    void (*earlier)(const TemporaryDirectory& dir, const std::string& destination);
    bool keepsTheFile;  // the same inode, neither written nor replaced
    bool laterEntry;    // B/X.BIN, other bytes, follows in the log
};

// Longer than the blocks a comparison reads at a time.
std::string sourceContent()
{
    return std::string(200 * 1024, 's') + "the source's bytes";
}

// The source's bytes with the one at offset changed.
std::string otherByteAt(std::size_t offset)
{
    std::string bytes = sourceContent();
    bytes[offset] ^= 1;
    return bytes;
}
constexpr mode_t sourceMode = 0640;
constexpr struct timespec sourceTimes[2] = {{1000000000, 0}, {1234567890, 500}};
constexpr struct timespec otherTimes[2] = {{1100000000, 0}, {1200000000, 0}};

void setModeAndTimes(const std::string& path, mode_t mode, const struct timespec (&times)[2])
{
    ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

void sameAsTheSource(const std::string& destination, std::string_view content, mode_t mode,
                     const struct timespec (&times)[2])
{
    writeFile(destination, content);
    setModeAndTimes(destination, mode, times);
}

const EarlierCopyCase earlierCopyCases[] = {
    {"identical", [](const auto&, const auto& to) { sameAsTheSource(to, sourceContent(), sourceMode, sourceTimes); },
     true, false},
    {"same size, other first byte",
     [](const auto&, const auto& to) { sameAsTheSource(to, otherByteAt(0), sourceMode, sourceTimes); }, false, false},
    {"same size, other last byte",
     [](const auto&, const auto& to) {
         sameAsTheSource(to, otherByteAt(sourceContent().size() - 1), sourceMode, sourceTimes);
     },
     false, false},
    {"other size, same start",
     [](const auto&, const auto& to) { sameAsTheSource(to, sourceContent().substr(0, 1000), sourceMode, sourceTimes); },
     false, false},
    {"other mode only", [](const auto&, const auto& to) { sameAsTheSource(to, sourceContent(), 0604, sourceTimes); },
     true, false},
    {"other times only",
     [](const auto&, const auto& to) { sameAsTheSource(to, sourceContent(), sourceMode, otherTimes); }, true, false},
    {"read-only, other mode",
     [](const auto&, const auto& to) { sameAsTheSource(to, sourceContent(), 0444, sourceTimes); }, true, false},
    {"symbolic link to identical bytes",
     [](const auto& dir, const auto& to) { ASSERT_EQ(::symlink((dir / "elsewhere").c_str(), to.c_str()), 0); }, false,
     false},
    {"hard link to another file with identical bytes",
     [](const auto& dir, const auto& to) { ASSERT_EQ(::link((dir / "elsewhere").c_str(), to.c_str()), 0); }, false,
     false},
    {"identical, with a user attribute",
     [](const auto&, const auto& to) {
         sameAsTheSource(to, sourceContent(), sourceMode, sourceTimes);
         if (::setxattr(to.c_str(), "user.note", "earlier", 7, 0) != 0)
             GTEST_SKIP() << "this file system keeps no user attributes";
     },
     false, false},
    {"identical, with file capabilities",
     [](const auto&, const auto& to) {
         sameAsTheSource(to, sourceContent(), sourceMode, sourceTimes);
         // Lets the file bind low ports when it runs: a copy made anew has no such right.
         struct vfs_cap_data capabilities {};
         capabilities.magic_etc = VFS_CAP_REVISION_2;
         capabilities.data[0].permitted = 1u << CAP_NET_BIND_SERVICE;
         if (::setxattr(to.c_str(), "security.capability", &capabilities, sizeof capabilities, 0) != 0)
             GTEST_SKIP() << "cannot give a file capabilities here: " << std::strerror(errno);
     },
     false, false},
    {"identical, then replaced by a later entry",
     [](const auto&, const auto& to) { sameAsTheSource(to, sourceContent(), sourceMode, sourceTimes); }, false, true},
};

class EarlierCopyTest : public RunFixture, public ::testing::WithParamInterface<EarlierCopyCase> {};

// A run over an earlier copy leaves on the disk what a replacement would
// leave, and writes nothing where the copy is already whole.
TEST_P(EarlierCopyTest, LeavesWhatAReplacementWould)
{
    const EarlierCopyCase& row = GetParam();
    std::string log = source("A/X.BIN", sourceContent()) + "\r\n";
    setModeAndTimes(dir / "A/X.BIN", sourceMode, sourceTimes);
    const std::string laterContent = "a later entry's!!!";
    if (row.laterEntry) {
        log += source("B/X.BIN", laterContent) + "\r\n";
        setModeAndTimes(dir / "B/X.BIN", sourceMode, sourceTimes);
    }
    writeFile(logHost(), log);
    sameAsTheSource(dir / "elsewhere", sourceContent(), 0600, otherTimes);
    const std::string destination = outputHost() + "/X.BIN";
    row.earlier(dir, destination);
    if (IsSkipped())
        return;
    struct stat before {};
    ASSERT_EQ(::lstat(destination.c_str(), &before), 0);

    const std::int32_t entries = row.laterEntry ? 2 : 1;
    EXPECT_EQ(run(), (RunTotals{entries, entries}));
    struct stat after {};
    ASSERT_EQ(::lstat(destination.c_str(), &after), 0);
    EXPECT_TRUE(S_ISREG(after.st_mode));
    EXPECT_EQ(describeBytes(readFile(destination)), describeBytes(row.laterEntry ? laterContent : sourceContent()));
    EXPECT_EQ(after.st_mode & 07777, sourceMode);
    EXPECT_EQ(after.st_atim.tv_sec, sourceTimes[0].tv_sec);
    EXPECT_EQ(after.st_mtim.tv_sec, sourceTimes[1].tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, sourceTimes[1].tv_nsec);
    EXPECT_EQ(after.st_nlink, 1u);
    EXPECT_EQ(after.st_ino == before.st_ino, row.keepsTheFile);
    EXPECT_EQ(::getxattr(destination.c_str(), "user.note", nullptr, 0), -1) << "a new copy has no user attributes";
    EXPECT_EQ(::getxattr(destination.c_str(), "security.capability", nullptr, 0), -1)
        << "a new copy has no capabilities";
    if (row.keepsTheFile && before.st_mode == after.st_mode && before.st_mtim.tv_sec == after.st_mtim.tv_sec &&
        before.st_atim.tv_sec == after.st_atim.tv_sec) {
        EXPECT_EQ(after.st_ctim.tv_sec, before.st_ctim.tv_sec) << "nothing was written";
        EXPECT_EQ(after.st_ctim.tv_nsec, before.st_ctim.tv_nsec) << "nothing was written";
    }
    EXPECT_EQ(listDirectory(outputHost()), "X.BIN");

    struct stat elsewhere {};
    ASSERT_EQ(::stat((dir / "elsewhere").c_str(), &elsewhere), 0);
    EXPECT_EQ(describeBytes(readFile(dir / "elsewhere")), describeBytes(sourceContent()));
    EXPECT_EQ(elsewhere.st_mode & 07777, 0600u) << "other names keep what they hold";
    EXPECT_EQ(elsewhere.st_mtim.tv_sec, otherTimes[1].tv_sec) << "other names keep what they hold";
}

INSTANTIATE_TEST_SUITE_P(Destinations, EarlierCopyTest, ::testing::ValuesIn(earlierCopyCases), [](const auto& info) {
    std::string name = info.param.name;
    for (char& character : name) {
        if (!std::isalnum(static_cast<unsigned char>(character)))
            character = '_';
    }
    return name;
});

// The files of later entries are read ahead while earlier ones are copied,
// yet each entry is found and opened only at its turn: one whose source is an
// earlier entry's copy, or a link to a file an earlier entry replaces, takes
// what is there then.
TEST_F(RunFixture, EntriesAfterOthersTakeTheirSourcesAsTheRunLeftThem)
{
    writeFile(outputHost() + "/X.BIN", "old");
    ASSERT_EQ(::symlink((outputHost() + "/X.BIN").c_str(), (dir / "ALIAS.BIN").c_str()), 0);
    std::string log = source("A/X.BIN", "new") + "\r\n";
    // Entries enough that the ones after them are still ahead of the run.
    for (int i = 0; i < 20; ++i)
        log += source("FILL/F" + std::to_string(i) + ".BIN", "f") + "\r\n";
    log += entryLine(outputHost() + "/X.BIN") + "\r\n" + entryLine(dir / "ALIAS.BIN") + "\r\n";
    writeFile(logHost(), log);

    // The entry naming the copy itself is its own destination and does not count.
    EXPECT_EQ(run(), (RunTotals{23, 22}));
    EXPECT_EQ(readFile(outputHost() + "/X.BIN"), "new");
    EXPECT_EQ(readFile(outputHost() + "/ALIAS.BIN"), "new");
}

TEST_F(RunFixture, LineOfAnyLengthKeepsMemoryBounded)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer's shadow memory already exceeds any data limit worth setting";
#endif
    const std::size_t lineLength = 96 * 1024 * 1024;
    {
        std::ofstream log(logHost(), std::ios::binary);
        log << ".\\";
        const std::string block(1024 * 1024, 'x');
        for (std::size_t written = 2; written < lineLength; written += block.size())
            log << block;
        log << "\r\n" << source("B.BIN", "b") << "\r\n";
    }
    const auto status = child::runBody([&] {
                            // Far less than the line: holding it whole would fail to allocate.
                            const struct rlimit limit = {32 * 1024 * 1024, 32 * 1024 * 1024};
                            ::setrlimit(RLIMIT_DATA, &limit);
                            const auto result = parseAndCopy(logText(), outputText());
                            const auto* totals = (result.status.ok() ? &result.totals : nullptr);
                            return totals && *totals == RunTotals{2, 1} ? 0 : 1;
                        }).exitStatus;
    EXPECT_EQ(status, 0);
}

TEST_F(RunFixture, HostStyleLogReadsEntriesFromItsFileSystemsMountPoint)
{
    struct stat shm {};
    struct stat devices {};
    if (::stat("/dev/shm", &shm) != 0 || ::stat("/dev", &devices) != 0 || shm.st_dev == devices.st_dev)
        GTEST_SKIP() << "/dev/shm is not a file system of its own here";
    TemporaryDirectory disk("/dev/shm");
    const std::string folder = disk.path().substr(std::string("/dev/shm/").size());
    writeFile(disk / "GAME/TRACK01.BIN", "from the mounted disk");
    writeFile(disk / "MATCH.LOG", ".\\" + folder + "\\GAME\\TRACK01.BIN\r\n");

    const RunTotals totals = totalsOf(parseAndCopy(disk / "MATCH.LOG", outputHost()));
    EXPECT_EQ(totals, (RunTotals{1, 1}));
    EXPECT_EQ(readFile(outputHost() + "/TRACK01.BIN"), "from the mounted disk");
}

struct CodePageCase {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;  // relative host path (UTF-8 or raw bytes), content
    std::vector<std::string> entries;                        // relative entry paths as the log's bytes stand
    RunTotals totals;
    std::string output;  // names and contents in the output directory
};

// Names with letters outside ASCII, as a Windows or DOS tool writes them in
// its code page, and the files as Linux shows them on the drive.
TEST_F(RunFixture, EntriesInACodePageFindTheirFilesUnderUTF8Names)
{
    const CodePageCase cases[] = {
        {"Windows-1252", {{"CANCI\xC3\x93N.MP3", "song"}}, {"CANCI\xD3N.MP3"}, {1, 1}, "CANCI\xC3\x93N.MP3=song"},
        {"code page 850", {{"CANCI\xC3\x93N.MP3", "song"}}, {"CANCI\xE0N.MP3"}, {1, 1}, "CANCI\xC3\x93N.MP3=song"},
        {"folder names too", {{"M\xC3\x9ASICA/A.MP3", "a"}}, {"M\xDASICA\\A.MP3"}, {1, 1}, "A.MP3=a"},
        {"raw bytes win",
         {{"CANCI\xD3N.MP3", "raw"}, {"CANCI\xC3\x93N.MP3", "decoded"}},
         {"CANCI\xD3N.MP3"},
         {1, 1},
         "CANCI\xD3N.MP3=raw"},
        {"UTF-8 is not decoded", {{"CANCI\xC3\x83\xE2\x80\x9CN.MP3", "misread"}}, {"CANCI\xC3\x93N.MP3"}, {1, 0}, ""},
        {"undefined in Windows-1252", {{"M\xC3\xBCLLER.TXT", "m"}}, {"M\x81LLER.TXT"}, {1, 1}, "M\xC3\xBCLLER.TXT=m"},
        {"decoded but missing", {}, {"CANCI\xD3N.MP3"}, {1, 0}, ""},
        {"same decoded name, the later wins",
         {{"A/CANCI\xC3\x93N.MP3", "first"}, {"B/CANCI\xC3\x93N.MP3", "second"}},
         {"A\\CANCI\xD3N.MP3", "B\\CANCI\xE0N.MP3"},
         {2, 2},
         "CANCI\xC3\x93N.MP3=second"},
    };
    for (const auto& row : cases) {
        const TemporaryDirectory drive;
        std::filesystem::remove_all(outputHost());
        ::mkdir(outputHost().c_str(), 0755);
        for (const auto& [path, content] : row.files)
            writeFile(drive / path, content);
        std::string log;
        for (const std::string& entry : row.entries)
            log += entryLine(drive.path()) + "\\" + entry + "\r\n";
        writeFile(logHost(), log);

        EXPECT_EQ(run(), row.totals) << row.name;
        std::string output;
        for (const auto& entry : std::filesystem::directory_iterator(outputHost()))
            output += entry.path().filename().string() + "=" + textOrDescription(readFile(entry.path()));
        EXPECT_EQ(output, row.output) << row.name;
    }
}

// Containers and sandboxes show folders of a file system elsewhere: the
// entries of a log there are relative to where the folder is shown.
TEST_F(RunFixture, HostStyleLogInABindMountReadsEntriesFromTheBindMount)
{
    writeFile(dir / "disk/folder/GAME/TRACK01.BIN", "from the bound folder");
    writeFile(dir / "disk/folder/logs/MATCH.LOG", ".\\GAME\\TRACK01.BIN\r\n");
    const BindMount bound(dir / "disk/folder", dir / "bound");
    WRENFOLD_REQUIRE_MOUNTED(bound);
    const RunTotals totals = totalsOf(parseAndCopy(dir / "bound/logs/MATCH.LOG", outputHost()));
    EXPECT_EQ(totals, (RunTotals{1, 1}));
    EXPECT_EQ(readFile(outputHost() + "/TRACK01.BIN"), "from the bound folder");
}

TEST(Run, ReadErrorEndsTheRunWithItsCauseNotDone)
{
    TemporaryDirectory dir;
    writeFile(dir / "out/keep", "k");
    writeFile(dir / "MATCH.LOG", "Quorval\r\n.\\A.BIN\r\n");
    const std::string expected = "Could not read the match log \"" + (dir / "MATCH.LOG") +
                                 "\" to its end: input/output error. Until then, parsed 0 lines and copied 0 files to "
                                 "C:\\OUT.";
    // Each read of the log fails as a failing disk's would.
    const auto outcome = child::runBody([&] {
        if (!child::refuseSystemCall(SYS_pread64, EIO))
            return 125;
        const auto result = parseAndCopy(dir / "MATCH.LOG", dir / "out");
        const std::string text = resultText(result, dir / "MATCH.LOG", "C:\\OUT");
        if (result.failedStep == RunStep::ReadLog && result.totals == RunTotals{0, 0} && text == expected)
            return 0;
        std::fprintf(stderr, "the run said: %s\n", text.c_str());
        return 1;
    });
    ASSERT_NE(outcome.exitStatus, 125) << "cannot filter system calls here";
    EXPECT_EQ(outcome.exitStatus, 0);
    EXPECT_EQ(listDirectory(dir / "out"), "keep");
}

// A Unix socket bound to a path in the file system, for as long as it lives.
class BoundSocket {
public:
    explicit BoundSocket(const std::string& path) : socket_(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0))
    {
        struct sockaddr_un address {};
        address.sun_family = AF_UNIX;
        if (!socket_.isOpen() || path.size() >= sizeof address.sun_path)
            return;
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        bound_ = ::bind(socket_.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    }
    bool isBound() const { return bound_; }

private:
    FileDescriptor socket_;
    bool bound_ = false;
};

// Watches paths for being opened. The kernel notes an open before the open
// returns, so what it saw is there to read at once.
class OpenWatcher {
public:
    OpenWatcher() : notify_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}
    bool watch(const std::string& path) { return ::inotify_add_watch(notify_.get(), path.c_str(), IN_OPEN) >= 0; }
    // True when any watched path was opened since watched.
    bool sawAnOpen() const
    {
        char events[4096];
        return ::read(notify_.get(), events, sizeof events) > 0;
    }

private:
    FileDescriptor notify_;
};

// Opening a FIFO releases its waiting writer, a device may act on being
// opened, a tty may become the controlling terminal: none is ever opened.
TEST_F(RunFixture, FilesThatAreNotRegularAreNeverOpenedNorCounted)
{
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
    const std::string socketPath = dir / "socket";
    const BoundSocket socket(socketPath);
    ASSERT_TRUE(socket.isBound());
    const FileDescriptor terminal(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
    ASSERT_TRUE(terminal.isOpen());
    ASSERT_EQ(::grantpt(terminal.get()), 0);
    ASSERT_EQ(::unlockpt(terminal.get()), 0);
    const std::string tty = ::ptsname(terminal.get());
    // A device of this test's own, which nothing else opens meanwhile.
    const bool ownDevice = ::mknod((dir / "null").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
    const BlockedFifoWriter writer(dir / "fifo");
    ASSERT_TRUE(writer.isBlockedInOpen());
    OpenWatcher watcher;
    bool watching = watcher.watch(dir / "fifo") && watcher.watch(tty);
    if (ownDevice)
        watching = watching && watcher.watch(dir / "null");

    std::string log;
    for (const std::string& path : {dir / "fifo", socketPath, std::string("/dev/null"), tty, dir / "null"})
        log += entryLine(path) + "\r\n";
    writeFile(logHost(), log + source("A.BIN", "a") + "\r\n");
    EXPECT_EQ(run(), (RunTotals{6, 1}));

    // Let go, the writer would no longer be waiting in its open by now.
    EXPECT_TRUE(writer.isBlockedInOpen()) << "the FIFO's writer was let go";
    EXPECT_EQ(listDirectory(outputHost()), "A.BIN");
    if (!watching)
        GTEST_SKIP() << "no inotify watch to be had here (fs.inotify.max_user_watches reached?): "
                        "whether the tty and the device were opened is not checked";
    EXPECT_FALSE(watcher.sawAnOpen());
}

// Runs a run in a child without /proc, so that it writes every copy under a
// temporary name; its exit status is 0 when it copied every entry.
pid_t runWithNamedTemporaryFiles(const std::string& logPath, const std::string& outputDir, RunTotals expected)
{
    const pid_t child = ::fork();
    if (child == 0) {
        if (!testing::hideProc())
            std::_Exit(125);
        const auto result = parseAndCopy(logPath, outputDir);
        const auto* totals = (result.status.ok() ? &result.totals : nullptr);
        std::_Exit(totals && *totals == expected ? 0 : 1);
    }
    return child;
}

// Other runs into the same folder clear left-overs as they start, again and
// again, while one run writes its copies under temporary names: none of its
// files may go.
TEST_F(RunFixture, RunsStartingWhileAnotherCopiesLeaveItsFilesAlone)
{
    constexpr int count = 400;
    const std::string content(64 * 1024, 'c');
    std::string log;
    for (int i = 0; i < count; ++i)
        log += source("src/F" + std::to_string(i) + ".BIN", content) + "\r\n";
    writeFile(logHost(), log);
    writeFile(dir / "EMPTY.LOG", "");
    const pid_t copying = runWithNamedTemporaryFiles(logText(), outputText(), {count, count});
    int otherRuns = 0;
    int waitStatus = 0;
    pid_t ended = 0;
    for (; (ended = ::waitpid(copying, &waitStatus, WNOHANG)) == 0; ++otherRuns)
        EXPECT_TRUE(parseAndCopy(driveText(dir / "EMPTY.LOG"), outputText()).status.ok());
    const int status = ended == copying && WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : -1;
    if (status == 125)
        GTEST_SKIP() << "cannot hide /proc here";
    EXPECT_EQ(status, 0) << "after " << otherRuns << " other runs";
    int whole = 0;
    for (int i = 0; i < count; ++i)
        whole += readFile(outputHost() + "/F" + std::to_string(i) + ".BIN") == content;
    EXPECT_EQ(whole, count);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(outputHost()), {}), count) << "no temporary file left";
}

// Another thread of the process (the window's toolkit, the audio) creates
// files while runs go on: the umask must hold for them all along.
TEST_F(RunFixture, FilesOtherThreadsCreateDuringRunsKeepTheUmask)
{
    const mode_t previous = ::umask(022);
    writeFile(logHost(), source("A.BIN", "a") + "\r\n");
    std::atomic<bool> running = true;
    std::thread creator([&] {
        for (int i = 0; running; ++i) {
            const std::string path = dir / ("thread-" + std::to_string(i % 50));
            ::unlink(path.c_str());
            ::close(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666));
            struct stat created {};
            if (::stat(path.c_str(), &created) == 0 && (created.st_mode & 07777) != 0644) {
                ADD_FAILURE() << "a file was created with mode " << std::oct << (created.st_mode & 07777);
                return;
            }
        }
    });
    for (int i = 0; i < 300; ++i)
        ASSERT_EQ(run(), (RunTotals{1, 1}));
    running = false;
    creator.join();
    ::umask(previous);
}

struct OpenFailureCase {
    const char* name;
    std::string logPath;
    std::string cause;
};

TEST(Run, LogThatCannotBeOpenedIsReportedWithItsCause)
{
    TemporaryDirectory dir;
    writeFile(dir / "output/keep", "k");
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
    const std::string socketPath = dir / "socket";
    const BoundSocket socket(socketPath);
    ASSERT_TRUE(socket.isBound());
    const OpenFailureCase cases[] = {
        {"empty path", "", "no path was given"},
        {"no such file", driveText(dir / "MATCH.LOG"), "the file was not found"},
        {"no such folder", dir / "absent/MATCH.LOG", "the file was not found"},
        {"a directory", driveText(dir.path()), "it is a directory, not a file"},
        {"a file used as a folder", dir / "output/keep/MATCH.LOG", "a folder in the path is not a folder"},
        {"drive alone", "C:", "the path names no file"},
        {"NUL byte", std::string("C:\\MATCH.LOG\0x", 14), "the path holds a NUL character"},
        {"too long", std::string("/").append(2 * PATH_MAX, 'x'), "the path is too long"},
        {"a FIFO, which would wait for a writer", dir / "fifo", "it is not a regular file"},
        {"a socket", socketPath, "it is not a regular file"},
        {"a device", "/dev/null", "it is not a regular file"},
    };
    for (const auto& row : cases) {
        const auto result = parseAndCopy(row.logPath, dir / "output");
        EXPECT_EQ(result.failedStep, RunStep::OpenLog) << row.name;
        EXPECT_EQ(result.status.pathAsTyped(), row.logPath) << row.name;
        EXPECT_EQ(result.totals, (RunTotals{})) << row.name;
        EXPECT_EQ(resultText(result, row.logPath, "out"),
                  "Could not open the match log \"" + row.logPath + "\": " + row.cause + ".")
            << row.name;
    }
    EXPECT_EQ(listDirectory(dir / "output"), "keep");
}

TEST(Run, UnreadableLogIsReportedAsNoPermission)
{
    TemporaryDirectory dir;
    writeFile(dir / "MATCH.LOG", "Quorval\r\n");
    ASSERT_EQ(::chmod((dir / "MATCH.LOG").c_str(), 0), 0);
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    const auto status = child::runBodyAsOrdinaryUser([&] {
        const std::string logPath = dir / "MATCH.LOG";
        const auto result = parseAndCopy(logPath, dir.path());
        return result.status.errorNumber() == EACCES &&
                       resultText(result, logPath, "out") ==
                           "Could not open the match log \"" + logPath + "\": there is no permission to read it."
                   ? 0
                   : 1;
    });
    if (!status)
        GTEST_SKIP() << "cannot switch to an ordinary user";
    EXPECT_EQ(status->exitStatus, 0);
}

struct SummaryCase {
    RunTotals totals;
    std::string_view outputDir;
    std::string_view expected;
};

TEST(SummaryText, Table)
{
    const SummaryCase cases[] = {
        {{0, 0}, "C:\\Wrenfolded", "Done, parsed 0 lines and copied 0 files to C:\\Wrenfolded !"},
        {{1, 1}, "C:\\Wrenfolded", "Done, parsed 1 lines and copied 1 files to C:\\Wrenfolded !"},
        {{12345, 1000}, "C:\\OUT\\", "Done, parsed 12345 lines and copied 1000 files to C:\\OUT\\ !"},
        {{2147483647, 2147483647}, "", "Done, parsed 2147483647 lines and copied 2147483647 files to  !"},
    };
    for (const auto& row : cases)
        EXPECT_EQ(summaryText(row.totals, row.outputDir), row.expected);
}

TEST(CountOne, StopsAtTheLargestValue)
{
    std::int32_t counter = std::numeric_limits<std::int32_t>::max() - 1;
    countOne(counter);
    EXPECT_EQ(counter, std::numeric_limits<std::int32_t>::max());
    countOne(counter);
    EXPECT_EQ(counter, std::numeric_limits<std::int32_t>::max());
}

// Where io_uring is refused the files ahead are asked for by plain calls,
// which open them before the run comes to them; where the kernel cannot tell
// what it caches (before Linux 6.5) they are read without waiting. Every copy
// must still be the file as it is at its entry's turn, also one an earlier
// entry has replaced.

struct RefusedCall {
    const char* name;
    long number;
};

class RunWithoutCall : public RunFixture, public ::testing::WithParamInterface<RefusedCall> {};

TEST_P(RunWithoutCall, CopiesEveryEntryExactly)
{
    writeFile(outputHost() + "/X.BIN", "old");
    ASSERT_EQ(::symlink((outputHost() + "/X.BIN").c_str(), (dir / "ALIAS.BIN").c_str()), 0);
    std::map<std::string, std::string> expected = {{"X.BIN", "new"}, {"ALIAS.BIN", "new"}};
    std::string log = source("A/X.BIN", "new") + "\r\n";
    for (int i = 0; i < 30; ++i) {
        const std::string name = std::to_string(i) + ".BIN";
        std::string& content = expected[name];
        content.assign(1000 * i + 1, static_cast<char>('a' + i % 26));
        log += source("FILL/" + name, content) + "\r\n";
    }
    log += entryLine(dir / "ALIAS.BIN") + "\r\n";
    writeFile(logHost(), log);

    const child::Outcome outcome = child::runBody([&] {
        if (!child::refuseSystemCall(GetParam().number))
            return 126;
        return run() == RunTotals{32, 32} ? 0 : 1;
    });
    ASSERT_NE(outcome.exitStatus, 126) << "cannot filter " << GetParam().name << " here";
    EXPECT_EQ(outcome.exitStatus, 0) << "the run's totals";
    std::string contents;
    for (const auto& [name, content] : expected) {
        if (!contents.empty())
            contents += ' ';
        contents.append(name).append("=").append(content);
    }
    EXPECT_EQ(folderContents(outputHost()), contents);
}

INSTANTIATE_TEST_SUITE_P(Refused, RunWithoutCall,
                         ::testing::Values(RefusedCall{"io_uring_setup", SYS_io_uring_setup},
                                           RefusedCall{"cachestat", ReadAhead::cacheStatCall}),
                         [](const ::testing::TestParamInfo<RefusedCall>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace wrenfold
