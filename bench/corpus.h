// The benchmark's corpus: source files and the match logs that list them,
// named as a user types paths (drive style, read from the file system root).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace wrenfold::bench {

inline constexpr std::uint64_t mebibyte = std::uint64_t(1) << 20;

struct CorpusSizes {
    std::size_t smallFileCount = 20000;
    std::size_t largeFileCount = 4;
    std::uint64_t largeFileBytes = 256 * mebibyte;
    std::uint64_t bigLogBytes = 1024 * mebibyte;
    // Kept at any scale: the line must stay well above the memory target.
    std::uint64_t longLineBytes = 64 * mebibyte;
    // Folders of small files with mixed-case names; their count is kept at
    // any scale.
    std::size_t caseFolderCount = 12;
    std::size_t filesPerCaseFolder = 1000;
    // The names in the one folder that a few upper-case entries search.
    std::size_t crowdedFolderNames = 200000;
    // The names in the one folder of long names, and in each of the two
    // folders that entries alternate between.
    std::size_t longNameFolderNames = 100000;
    std::size_t alternateFolderNames = 60000;
    // Kept at any scale, one-letter folder names keeping its paths in PATH_MAX.
    std::size_t deepFolderDepth = 2000;

    // The file and name counts but the case folders', and the large file and
    // big log sizes times factor, each at least one file or one MiB.
    CorpusSizes scaled(double factor) const;
    // The most disk space the corpus and one copy of its files take.
    std::uint64_t diskBytes() const;
};

// One match log and the files its entries name.
struct ListedFiles {
    std::string logPath;  // drive style, as typed into the window
    std::filesystem::path hostLogPath;
    std::filesystem::path sourceRoot;    // every listed file lies below it
    std::filesystem::path hostList;      // one absolute host path per line
    std::filesystem::path relativeList;  // one path relative to sourceRoot per line
    std::size_t fileCount = 0;
    std::uint64_t fileBytes = 0;
    std::size_t logLines = 0;
    std::uint64_t logBytes = 0;
    // The entries name the files in ASCII upper case below sourceRoot, and
    // so are their copies named; the lists give the names as on the disk.
    bool upperCaseEntries = false;
};

// The name a run gives the copy of the listed file at relative (a line of
// files.relativeList): its bare name as the entry writes it.
std::string copyName(const ListedFiles& files, const std::filesystem::path& relative);

// The drive-style text naming a host path: "/tmp/x/A.LOG" gives "C:\tmp\x\A.LOG".
std::string driveStylePath(const std::filesystem::path& hostPath);

// count files of 1 to 8 KiB in nested folders, each entry of the log.
ListedFiles writeSmallFiles(const std::filesystem::path& directory, std::size_t count);

// count files of bytesEach bytes, each entry of the log.
ListedFiles writeLargeFiles(const std::filesystem::path& directory, std::size_t count, std::uint64_t bytesEach);

// A log of about bytes bytes of banner and other lines of usual lengths,
// with a few entries of small files written beside it.
ListedFiles writeBigLog(const std::filesystem::path& directory, std::uint64_t bytes);

// How the names of missing files are written.
enum class MissingNames { Ascii, Windows1252 };

// A log in directory that lists the same files as files, and after every 19
// of them one more beside them that is missing: 5% of its entries. A
// Windows-1252 name holds a letter outside ASCII, so the run tries it again
// decoded before it passes it over.
ListedFiles writeLogWithMissingEntries(const ListedFiles& files, const std::filesystem::path& directory,
                                       MissingNames names);

// filesPerFolder files of 1 to 8 KiB in each of folderCount folders, named
// in mixed case ("Game/Data07/Track00001.bin"), each an entry of the log in
// the disk's own case, which holds nothing else but the banner.
ListedFiles writeMixedCaseFiles(const std::filesystem::path& directory, std::size_t folderCount,
                                std::size_t filesPerFolder);

// A log in directory that lists the same files as files, in upper case
// below their source root: ".\...\sources\GAME\DATA07\TRACK00001.BIN".
ListedFiles writeUpperCaseLog(const ListedFiles& files, const std::filesystem::path& directory);

// One folder of nameCount empty files named in mixed case, and a log that
// lists entryCount of them (all, when fewer), spread over the folder, in
// upper case.
ListedFiles writeCrowdedFolder(const std::filesystem::path& directory, std::size_t nameCount, std::size_t entryCount);

// folderCount folders of namesPerFolder empty files each, their names
// nameBytes long (at least 15) in mixed case, and a log in the disk's own
// case that lists entryCount of them (all, when fewer), taking the folders
// in turn and spreading its entries over each.
ListedFiles writeCrowdedFolders(const std::filesystem::path& directory, std::size_t folderCount,
                                std::size_t namesPerFolder, std::size_t nameBytes, std::size_t entryCount);

// fileCount empty files in mixed case in a folder depth folders below the
// source root, each folder named "d", and a log in the disk's own case that
// lists them. Throws when their paths would not fit in PATH_MAX.
ListedFiles writeDeepFolder(const std::filesystem::path& directory, std::size_t depth, std::size_t fileCount);

// A log whose first line alone is lineBytes long, followed by a few entries.
ListedFiles writeLongLineLog(const std::filesystem::path& directory, std::uint64_t lineBytes);

}  // namespace wrenfold::bench
