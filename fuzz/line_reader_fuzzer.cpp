// Fuzzes the line reader and the line rules behind it. The input is three
// control bytes (chunk size, how often the rest repeats, which paths the
// entries are built with) followed by the log content. Repeating lets a small
// input grow lines past the kept length. The expected lines, kinds and paths
// come from a small model of the rules written apart from the code.
#include "core/file_descriptor.h"
#include "fuzz_check.h"
#include "log/entry_rules.h"
#include "log/line_reader.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace {

using wrenfold::LineReader;
using wrenfold::fuzzing::require;

struct LineSpan {
    std::size_t offset;
    std::size_t length;
};

// The lines of content by the line-end rules, counted byte by byte without
// anything from the reader: CR LF or a lone CR ends a line, a lone LF does not.
std::vector<LineSpan> referenceLines(std::string_view content)
{
    std::vector<LineSpan> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i < content.size(); ++i) {
        if (content[i] != '\r')
            continue;
        lines.push_back({start, i - start});
        if (i + 1 < content.size() && content[i + 1] == '\n')
            ++i;
        start = i + 1;
    }
    if (start < content.size())
        lines.push_back({start, content.size() - start});
    return lines;
}

// Small chunks move every boundary across the line ends; chunks around the
// kept length let a whole overlong line sit in one chunk or straddle two.
std::size_t chunkSizeFor(std::uint8_t control)
{
    if (control < 64)
        return std::size_t{1} + control;
    return LineReader::maxKeptLength - 96 + control;
}

wrenfold::FileDescriptor logHolding(std::string_view content)
{
    wrenfold::FileDescriptor log(::memfd_create("log", MFD_CLOEXEC));
    require(log.isOpen(), "a memory file can be created");
    for (std::size_t done = 0; done < content.size();) {
        const ssize_t put = ::write(log.get(), content.data() + done, content.size() - done);
        require(put > 0, "the log content can be written");
        done += static_cast<std::size_t>(put);
    }
    require(::lseek(log.get(), 0, SEEK_SET) == 0, "the log can be rewound");
    return log;
}

constexpr std::array<std::string_view, 5> logPaths = {
    "C:\\MATCH.LOG", "D:\\LOGS\\MATCH.LOG", "C:", "", "/media/disk/MATCH.LOG",
};
constexpr std::array<std::string_view, 3> outputDirs = {"C:\\Wrenfolded", "C:\\OUT\\", ""};

// The kind of a line by the rules, compared byte by byte: a banner word at
// the start, tested in order, then ".\", else anything else.
wrenfold::LineKind modelKind(std::string_view line)
{
    const auto beginsWith = [&](std::string_view prefix) {
        if (line.size() < prefix.size())
            return false;
        for (std::size_t i = 0; i < prefix.size(); ++i) {
            if (line[i] != prefix[i])
                return false;
        }
        return true;
    };
    for (const std::string_view word : {"Quorval", "Copyright", "This", "See", "List", "Search"}) {
        if (beginsWith(word))
            return wrenfold::LineKind::Banner;
    }
    return beginsWith(".\\") ? wrenfold::LineKind::FileEntry : wrenfold::LineKind::Other;
}

// What follows the last separator of either kind: after the last backslash,
// then after the last forward slash in what is left, comes to the same.
std::string modelFileName(std::string_view sourcePath)
{
    std::string name;
    for (const char byte : sourcePath) {
        if (byte == '\\' || byte == '/')
            name.clear();
        else
            name += byte;
    }
    return name;
}

void checkPathRules(std::string_view line, std::string_view logPath, std::string_view outputDir)
{
    std::string expectedSource(logPath.substr(0, 3));
    expectedSource.append(line.begin() + 2, line.end());
    const std::string source = wrenfold::entrySourcePath(logPath, line);
    require(source == expectedSource, "the source path is the log's first three characters and the entry path");
    const std::string expectedName = modelFileName(expectedSource);
    const std::string_view fileName = wrenfold::entryFileName(source);
    require(fileName == expectedName, "the file name is what follows the last backslash or forward slash");
    require(wrenfold::entryTargetPath(outputDir, fileName) == std::string(outputDir) + "\\" + expectedName,
            "the destination is the output directory, a backslash and the file name");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    constexpr std::size_t controlBytes = 3;
    if (size < controlBytes)
        return 0;
    const std::size_t chunkSize = chunkSizeFor(data[0]);
    const std::string_view logPath = logPaths[data[2] % logPaths.size()];
    const std::string_view outputDir = outputDirs[data[2] / logPaths.size() % outputDirs.size()];

    // A few kept lengths are enough to reach every case; more only slows the
    // small chunk sizes down.
    const std::size_t contentLimit = 4 * LineReader::maxKeptLength;
    const std::string_view piece(reinterpret_cast<const char*>(data) + controlBytes, size - controlBytes);
    const std::size_t fitting = std::max<std::size_t>(contentLimit / std::max<std::size_t>(piece.size(), 1), 1);
    const std::size_t repeats = std::min<std::size_t>(fitting, 1 + data[1] % 32);
    std::string content;
    for (std::size_t i = 0; i < repeats; ++i)
        content += piece;

    const std::vector<LineSpan> expected = referenceLines(content);
    const wrenfold::FileDescriptor log = logHolding(content);
    LineReader reader(log.get(), chunkSize);
    std::size_t count = 0;
    while (const auto line = reader.next()) {
        require(count < expected.size(), "no more lines than the line ends make");
        const LineSpan span = expected[count++];
        require(line->text.find('\r') == std::string_view::npos, "a line never holds a CR");
        require(line->text.size() == std::min(span.length, LineReader::maxKeptLength),
                "a line keeps its start, up to the kept length and no more");
        require(line->truncated == (span.length > LineReader::maxKeptLength),
                "a line is cut exactly when it is longer than the kept length");
        require(line->text == std::string_view(content).substr(span.offset, line->text.size()),
                "the kept text is the start of the line");

        const wrenfold::LineKind kind = modelKind(line->text);
        require(wrenfold::classifyLine(line->text) == kind,
                "a line is a banner when it begins with a banner word, else a file entry when it begins with .\\");
        if (kind == wrenfold::LineKind::FileEntry)
            checkPathRules(line->text, logPath, outputDir);
    }
    require(reader.readStatus().ok(), "reading a memory file never fails");
    require(count == expected.size(), "the lines figure equals the count by the line-end rules");
    return 0;
}
