// The match log's line rules: how a line is classified and how a file entry
// turns into a source path, a file name and a destination path. Pure text.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace wrenfold {

enum class LineKind { Banner, FileEntry, Other };

// What a line that names a file begins with.
inline constexpr std::string_view fileEntryPrefix = ".\\";

// The outside tool's banner words, tested in this order.
inline constexpr std::array<std::string_view, 6> bannerWords = {
    "Quorval", "Copyright", "This", "See", "List", "Search",
};

// Banner when the line begins with one of the outside tool's banner words,
// FileEntry when it begins with ".\\", Other otherwise. Case-sensitive.
// Every line of a log is classified, so only the words that begin with the
// line's first character are compared, in their order, each as a constant.
inline LineKind classifyLine(std::string_view line)
{
    static_assert(bannerWords[0][0] == 'Q' && bannerWords[1][0] == 'C' && bannerWords[2][0] == 'T' &&
                      bannerWords[3][0] == 'S' && bannerWords[4][0] == 'L' && bannerWords[5][0] == 'S',
                  "the cases below follow the banner words' first letters");
    const auto bannerIf = [](bool matches) { return matches ? LineKind::Banner : LineKind::Other; };
    if (line.empty())
        return LineKind::Other;
    switch (line.front()) {
    case 'Q':
        return bannerIf(line.starts_with(bannerWords[0]));
    case 'C':
        return bannerIf(line.starts_with(bannerWords[1]));
    case 'T':
        return bannerIf(line.starts_with(bannerWords[2]));
    case 'S':
        return bannerIf(line.starts_with(bannerWords[3]) || line.starts_with(bannerWords[5]));
    case 'L':
        return bannerIf(line.starts_with(bannerWords[4]));
    case '.':
        return line.starts_with(fileEntryPrefix) ? LineKind::FileEntry : LineKind::Other;
    default:
        return LineKind::Other;
    }
}

// The text that stands for the root of the log's drive: the first three
// characters of the log path (all of it when shorter).
std::string_view logDriveRoot(std::string_view logPath);

// The entry path of a FileEntry line: everything after its leading ".\".
std::string_view entryPath(std::string_view fileEntryLine);

// The log's drive root followed directly by the entry path.
std::string entrySourcePath(std::string_view logPath, std::string_view fileEntryLine);

// The last component of the source path: after the last backslash, then
// after the last forward slash. Never holds either separator.
std::string_view entryFileName(std::string_view sourcePath);

// The output directory, one backslash, then the file name.
std::string entryTargetPath(std::string_view outputDir, std::string_view fileName);

}  // namespace wrenfold
