/*
 * Checks the rules that sort a log line into a kind and build the paths for an entry line. The
 * path test chains three functions: the log path and the line give the source path, its last part
 * gives the file name, and that with the output directory gives the target path. The rules are
 * tested on text alone, with no files created.
 */
#include "log/entry_rules.h"

#include <gtest/gtest.h>

namespace wrenfold {
namespace {

struct ClassifyCase {
    const char* name;
    std::string_view line;
    LineKind expected;
};

const ClassifyCase classifyCases[] = {
    {"file entry", ".\\GAME\\DATA\\TRACK01.BIN", LineKind::FileEntry},
    {"bare entry prefix", ".\\", LineKind::FileEntry},
    {"Quorval banner", "Quorval Scrivelet 2.1", LineKind::Banner},
    {"Copyright banner", "Copyright (c) someone", LineKind::Banner},
    {"This banner", "This list was made on a Tuesday", LineKind::Banner},
    {"See banner", "See also", LineKind::Banner},
    {"List banner", "List of matches", LineKind::Banner},
    {"Search banner", "Search for *.BIN", LineKind::Banner},
    {"banner word alone", "Search", LineKind::Banner},
    {"banner word glued to text", "Thistle", LineKind::Banner},
    {"banner word in other case", "copyright (c) someone", LineKind::Other},
    {"shorter than the banner word", "Thi", LineKind::Other},
    {"space before entry prefix", " .\\GAME\\X.BIN", LineKind::Other},
    {"forward slash after full stop", "./GAME/X.BIN", LineKind::Other},
    {"full stop alone", ".", LineKind::Other},
    {"blank line", "", LineKind::Other},
    {"free text", "12 files found", LineKind::Other},
    {"NUL byte is an ordinary character", std::string_view(".\\A\0B", 5), LineKind::FileEntry},
    {"banner word after a NUL byte", std::string_view("\0See", 4), LineKind::Other},
};

TEST(ClassifyLine, Table)
{
    for (const auto& row : classifyCases)
        EXPECT_EQ(classifyLine(row.line), row.expected) << row.name;
}

struct EntryCase {
    const char* name;
    std::string_view logPath;
    std::string_view line;
    std::string_view outputDir;
    std::string_view sourcePath;
    // Empty when the source path ends in a separator; the target then ends in a backslash.
    std::string_view fileName;
    std::string_view targetPath;
};

const EntryCase entryCases[] = {
    {"default paths", "C:\\MATCH.LOG", ".\\GAME\\DATA\\TRACK01.BIN", "C:\\Wrenfolded", "C:\\GAME\\DATA\\TRACK01.BIN",
     "TRACK01.BIN", "C:\\Wrenfolded\\TRACK01.BIN"},
    {"only the first three characters of the log path count", "D:\\LOGS\\MATCH.LOG", ".\\GAME\\DATA\\TRACK01.BIN",
     "C:\\Wrenfolded", "D:\\GAME\\DATA\\TRACK01.BIN", "TRACK01.BIN", "C:\\Wrenfolded\\TRACK01.BIN"},
    {"bare entry prefix names the drive root", "C:\\MATCH.LOG", ".\\", "C:\\Wrenfolded", "C:\\", "",
     "C:\\Wrenfolded\\"},
    {"same name in another folder A", "C:\\MATCH.LOG", ".\\A\\SAME.DAT", "C:\\OUT", "C:\\A\\SAME.DAT", "SAME.DAT",
     "C:\\OUT\\SAME.DAT"},
    {"same name in another folder B", "C:\\MATCH.LOG", ".\\B\\SAME.DAT", "C:\\OUT", "C:\\B\\SAME.DAT", "SAME.DAT",
     "C:\\OUT\\SAME.DAT"},
    {"forward slash inside the entry", "C:\\MATCH.LOG", ".\\A/B.BIN", "C:\\OUT", "C:\\A/B.BIN", "B.BIN",
     "C:\\OUT\\B.BIN"},
    {"two-character log path", "C:", ".\\X.BIN", "C:\\OUT", "C:X.BIN", "C:X.BIN", "C:\\OUT\\C:X.BIN"},
    {"empty log path", "", ".\\X.BIN", "OUT", "X.BIN", "X.BIN", "OUT\\X.BIN"},
    {"trailing backslash on the output directory", "C:\\MATCH.LOG", ".\\X.BIN", "C:\\OUT\\", "C:\\X.BIN", "X.BIN",
     "C:\\OUT\\\\X.BIN"},
    {"empty output directory", "C:\\MATCH.LOG", ".\\X.BIN", "", "C:\\X.BIN", "X.BIN", "\\X.BIN"},
    {"entry ending in a backslash", "C:\\MATCH.LOG", ".\\GAME\\", "C:\\OUT", "C:\\GAME\\", "", "C:\\OUT\\"},
    {"entry of two full stops", "C:\\MATCH.LOG", ".\\GAME\\..", "C:\\OUT", "C:\\GAME\\..", "..", "C:\\OUT\\.."},
    {"host-style log path is still taken as text", "/media/disk/MATCH.LOG", ".\\GAME\\X.BIN", "/out", "/meGAME\\X.BIN",
     "X.BIN", "/out\\X.BIN"},
};

TEST(EntryPaths, Table)
{
    for (const auto& row : entryCases) {
        // Held in a named string so that the view taken from it below stays valid through the last
        // check.
        const std::string sourcePath = entrySourcePath(row.logPath, row.line);
        EXPECT_EQ(sourcePath, row.sourcePath) << row.name;
        const std::string_view fileName = entryFileName(sourcePath);
        EXPECT_EQ(fileName, row.fileName) << row.name;
        EXPECT_EQ(entryTargetPath(row.outputDir, fileName), row.targetPath) << row.name;
    }
}

// An entry may mix both separators: in C:\A\B/C the slash comes last and gives C, in C:/A\B the
// backslash comes last and gives B.
TEST(EntryFileName, IsWhatFollowsTheLastSeparatorOfEitherKind)
{
    const struct {
        std::string_view path;
        std::string_view fileName;
    } rows[] = {
        {"C:\\A\\B/C", "C"}, {"C:/A\\B", "B"}, {"A/B/C", "C"}, {"\\", ""}, {"/", ""}, {"C:\\A/", ""},
    };
    for (const auto& row : rows)
        EXPECT_EQ(entryFileName(row.path), row.fileName) << row.path;
}

}  // namespace
}  // namespace wrenfold
