/*
 * Runs a LineReader over real descriptors and checks the lines, truncation marks, restart
 * positions and read status it gives. Most checks write a small file, read it through chunks of
 * several sizes and compare the collected lines with a table row, so the result must not depend on
 * where the reads split the bytes. The restart test keeps two readers on one descriptor, and the
 * last test reads process memory to get a failure partway.
 */
#include "log/line_reader.h"

#include "core/file_descriptor.h"
#include "temporary_directory.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <vector>

namespace wrenfold {
namespace {

using testing::TemporaryDirectory;

// Collects lines until next() gives none. That happens at the end of the input and after a failed
// read alike, so a caller who must tell them apart passes failed, which is set from readStatus()
// once the loop is over.
std::vector<std::string> readAllLines(int fd, std::size_t chunkSize, bool* failed = nullptr)
{
    LineReader reader(fd, chunkSize);
    std::vector<std::string> lines;
    while (auto line = reader.next())
        lines.emplace_back(line->text);
    if (failed)
        *failed = !reader.readStatus().ok();
    return lines;
}

std::vector<std::string> linesOf(std::string_view content, std::size_t chunkSize)
{
    TemporaryDirectory dir;
    testing::writeFile(dir / "log", content);
    FileDescriptor fd(::open((dir / "log").c_str(), O_RDONLY));
    return readAllLines(fd.get(), chunkSize);
}

struct LinesCase {
    const char* name;
    // A view into a string literal, so it stays valid for the whole program.
    std::string_view content;
    std::vector<std::string> expected;
};

// The row with NUL bytes gives explicit lengths, because a plain literal would stop at its first
// NUL: 6 covers a, NUL, b, CR, LF and the final NUL, which becomes a line of its own.
const LinesCase linesCases[] = {
    {"empty file has no line", "", {}},
    {"CR LF ends", "a\r\nb\r\n", {"a", "b"}},
    {"lone CR ends", "a\rb\r", {"a", "b"}},
    {"last line without line end", "a\r\nb", {"a", "b"}},
    {"line end at the very end starts no line", "a\r\n", {"a"}},
    {"lone LF is an ordinary character", "a\nb\nc\n", {"a\nb\nc\n"}},
    {"LF before CR stays in the line", "a\n\r\nb", {"a\n", "b"}},
    {"CR CR gives an empty line", "a\r\rb", {"a", "", "b"}},
    {"only the first LF after a CR belongs to the end", "a\r\n\nb", {"a", "\nb"}},
    {"blank lines", "\r\n\r\n", {"", ""}},
    {"NUL bytes are ordinary", std::string_view("a\0b\r\n\0", 6), {std::string("a\0b", 3), std::string("\0", 1)}},
    {"8-bit bytes are kept as they are", "\xe9t\xe9\r\n\xff", {"\xe9t\xe9", "\xff"}},
};

TEST(LineReader, LineEndsAtEveryChunkBoundary)
{
    for (const auto& row : linesCases) {
        // For "a\r\nb", chunks of 2 split the CR from its LF ("a\r", "\nb"), chunks of 3 split
        // just after the LF, and 4096 takes everything in one read.
        for (std::size_t chunkSize : {1, 2, 3, 5, 4096}) {
            EXPECT_EQ(linesOf(row.content, chunkSize), row.expected) << row.name << " with chunks of " << chunkSize;
        }
    }
}

// The read-ahead goes on from where the run's reader stands. A reader moved to
// the position after any line reads the lines that follow, also when that
// line's LF is still to come in the next chunk, and wherever the moved reader
// stood: partway through the file or at its end.
TEST(LineReader, RestartAtAPositionReadsTheLinesAfterIt)
{
    for (const auto& row : linesCases) {
        for (std::size_t chunkSize : {1, 2, 3, 5, 4096}) {
            TemporaryDirectory dir;
            testing::writeFile(dir / "log", row.content);
            FileDescriptor fd(::open((dir / "log").c_str(), O_RDONLY));
            LineReader reader(fd.get(), chunkSize);
            LineReader follower(fd.get(), chunkSize);
            // One round more than there are lines, so the position after the last line is tried
            // too. For {"a", "b"} the rest is {"a", "b"}, then {"b"}, then nothing.
            for (std::size_t linesRead = 0; linesRead <= row.expected.size(); ++linesRead) {
                const LinePosition position = reader.position();
                follower.restartAt(position);
                // Moves the follower off the position, so the second restart has to go back from
                // partway. The first restart of a later round starts from the end, where the loop
                // below left it.
                follower.next();
                follower.restartAt(position);
                std::vector<std::string> rest;
                while (auto line = follower.next())
                    rest.emplace_back(line->text);
                EXPECT_EQ(rest, std::vector<std::string>(row.expected.begin() + linesRead, row.expected.end()))
                    << row.name << " after " << linesRead << " lines with chunks of " << chunkSize;
                // Must come after the comparison: position and linesRead describe the same place
                // only until the reader moves on.
                reader.next();
            }
        }
    }
}

// A CR anywhere, alone or before an LF, and near the ends of the pieces a
// scan of the file's bytes may take at a time, ends its line, however the
// reads split the file.
TEST(LineReader, CarriageReturnsNearTheEndsOfBlocksEndTheirLines)
{
    constexpr std::size_t blockSize = 64;
    for (const std::size_t blocksBefore : {0, 1, 3}) {
        // The first line's length is also the index of its CR. With no blocks before and offset
        // 63, the CR is the last byte of one block and a following LF the first byte of the next.
        for (const std::size_t offset : {47, 48, 49, 62, 63, 64, 65, 66}) {
            for (const std::string_view lineEnd : {"\r", "\r\n"}) {
                const std::string first(blocksBefore * blockSize + offset, 'a');
                // A second line whose CR falls in the block after.
                const std::string second(blockSize - 1, 'b');
                const std::string content = first + std::string(lineEnd) + second + "\r" + "tail";
                const std::vector<std::string> expected = {first, second, "tail"};
                // 100 is no multiple of the block size, so these reads end inside blocks.
                for (const std::size_t chunkSize : {blockSize, std::size_t{100}, std::size_t{4096}})
                    EXPECT_EQ(linesOf(content, chunkSize), expected)
                        << "CR at " << first.size() << (lineEnd.size() == 2 ? " before LF" : " alone") << ", chunks of "
                        << chunkSize;
            }
        }
    }
}

TEST(LineReader, OverlongLineKeepsItsStartAndTheNextLineIsWhole)
{
    const std::string longLine = ".\\" + std::string(3 * LineReader::maxKeptLength, 'x');
    for (std::size_t chunkSize : {7, 4096, 1 << 20}) {
        TemporaryDirectory dir;
        // The last line has exactly the kept length and no line end, which tests the limit from
        // its untruncated side.
        testing::writeFile(dir / "log", longLine + "\r\nnext\r\n" + std::string(LineReader::maxKeptLength, 'y'));
        FileDescriptor fd(::open((dir / "log").c_str(), O_RDONLY));
        LineReader reader(fd.get(), chunkSize);

        auto first = reader.next();
        ASSERT_TRUE(first) << chunkSize;
        EXPECT_TRUE(first->truncated);
        EXPECT_EQ(first->text, std::string_view(longLine).substr(0, LineReader::maxKeptLength));

        auto second = reader.next();
        ASSERT_TRUE(second);
        EXPECT_FALSE(second->truncated);
        EXPECT_EQ(second->text, "next");

        auto third = reader.next();
        ASSERT_TRUE(third);
        EXPECT_FALSE(third->truncated) << "a line of exactly the kept length is whole";
        EXPECT_EQ(third->text.size(), LineReader::maxKeptLength);
        EXPECT_FALSE(reader.next());
    }
}

// Reading /proc/self/mem past the end of a mapping fails with EIO: a real read
// error after the first lines have been read.
TEST(LineReader, ReadErrorPartwayEndsReadingWithTheLinesSoFar)
{
    const long page = ::sysconf(_SC_PAGESIZE);
    auto* pages =
        static_cast<char*>(::mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(pages, MAP_FAILED);
    // Both pages are mapped first and the second is then given back, so the address right after
    // the text is known to be unmapped.
    ASSERT_EQ(::munmap(pages + page, page), 0);
    const std::string_view tail = "one\r\ntwo\r\nunfinished";
    // The text ends on the page's last byte. Its 20 bytes can be read, and the read after them
    // meets the hole.
    std::copy(tail.begin(), tail.end(), pages + page - tail.size());

    FileDescriptor mem(::open("/proc/self/mem", O_RDONLY));
    if (!mem.isOpen())
        GTEST_SKIP() << "/proc/self/mem cannot be read here";
    // The reader is expected to begin at the descriptor's current offset, here the first byte of
    // the text.
    ASSERT_GE(::lseek(mem.get(), reinterpret_cast<off_t>(pages + page - tail.size()), SEEK_SET), 0);

    bool failed = false;
    // "unfinished" is not returned: without a line end it counts as a line only at a true end of
    // file, not where reading failed.
    EXPECT_EQ(readAllLines(mem.get(), 4096, &failed), (std::vector<std::string>{"one", "two"}));
    EXPECT_TRUE(failed);
    ::munmap(pages, page);
}

}  // namespace
}  // namespace wrenfold
