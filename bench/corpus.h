// The benchmark's corpus: trees of source files and the match logs that list
// them, named as a user types paths (drive style, read from the file system
// root). Each log is MATCH.LOG in the directory given, beside the list of the
// host paths its entries name; its files lie below that directory's sources/.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace wrenfold::bench {

inline constexpr std::uint64_t mebibyte = std::uint64_t(1) << 20;

struct ListedFiles {
    std::string logPath;  // drive style, as typed into the window
    std::filesystem::path hostLogPath;
    std::filesystem::path sourceRoot;
    std::filesystem::path hostList;  // one a line, as on the disk, missing ones too
    std::size_t logLines = 0;
    std::uint64_t logBytes = 0;
    std::size_t entryCount = 0;
    std::size_t fileCount = 0;  // the entries that name a file
    std::uint64_t fileBytes = 0;
    bool upperCaseEntries = false;  // and so are the copies named
};

enum class EntryCase { AsOnDisk, Upper };

// The name a run gives the copy of the listed file at hostPath.
std::string copyName(const ListedFiles& files, const std::filesystem::path& hostPath);

// "/tmp/x/A.LOG" gives "C:\tmp\x\A.LOG".
std::string driveStylePath(const std::filesystem::path& hostPath);

// count files of 1 to 8 KiB, 50 a folder in GAME/DISCnn/LEVELnnnn.
ListedFiles writeSmallFiles(const std::filesystem::path& directory, std::size_t count);

// filesPerFolder such files in each of folderCount folders in mixed case:
// "Game/Data07/Track00001.bin".
ListedFiles writeMixedCaseFiles(const std::filesystem::path& directory, std::size_t folderCount,
                                std::size_t filesPerFolder);

ListedFiles writeLargeFiles(const std::filesystem::path& directory, std::size_t count, std::uint64_t bytesEach);

// About bytes bytes of banner and other lines of usual lengths, 4 entries.
ListedFiles writeBigLog(const std::filesystem::path& directory, std::uint64_t bytes);

// A first line of lineBytes alone, then two entries.
ListedFiles writeLongLineLog(const std::filesystem::path& directory, std::uint64_t lineBytes);

// The same files as files lists, in upper case below their source root.
ListedFiles writeUpperCaseLog(const ListedFiles& files, const std::filesystem::path& directory);

// The same log as files has, typed as the host writes paths, so that its
// drive is the mount it lies on, driveRoot: its entries name their files
// from there, not from "/".
ListedFiles typedAsTheHostWritesIt(const ListedFiles& files, const std::filesystem::path& driveRoot);

enum class MissingNames { Ascii, Windows1252 };

// The same files with, after every 19, one more that is missing: 5% of the
// entries. A Windows-1252 name holds a letter outside ASCII, so the run
// tries it again decoded before passing it over.
ListedFiles writeLogWithMissingEntries(const ListedFiles& files, const std::filesystem::path& directory,
                                       MissingNames names);

// namesPerFolder missing files in each of the first folderCount folders of
// writeSmallFiles' layout below sourceRoot, folder by folder.
ListedFiles writeMissingFileLog(const std::filesystem::path& directory, const std::filesystem::path& sourceRoot,
                                std::size_t folderCount, std::size_t namesPerFolder);

// A log over crowded folders, its entries taking the folders in turn and
// spread evenly over each.
struct CrowdedLog {
    std::string name;  // its directory beside sources/
    std::size_t entryCount;
    EntryCase entryCase;
};

// folderCount folders of namesPerFolder empty files, named in mixed case and
// nameBytes long (at least 15), and the logs asked for.
std::vector<ListedFiles> writeCrowdedFolders(const std::filesystem::path& directory, std::size_t folderCount,
                                             std::size_t namesPerFolder, std::size_t nameBytes,
                                             const std::vector<CrowdedLog>& logs);

// fileCount empty files in mixed case in a folder depth folders deep, each
// named "d". Throws when their paths would not fit in PATH_MAX.
ListedFiles writeDeepFolder(const std::filesystem::path& directory, std::size_t depth, std::size_t fileCount);

// count small files as writeSmallFiles writes them, with Cyrillic names in
// mixed case ("Папка007/Отчёт00351.bin"), UTF-8 on the disk, and two logs
// of them: in UTF-8, as the disk names them, and in Windows-1251.
struct CyrillicLogs {
    ListedFiles utf8;
    ListedFiles windows1251;
};
CyrillicLogs writeCyrillicFiles(const std::filesystem::path& directory, std::size_t count);

// Whether the folders of entries that name nothing exist.
enum class Folders { Existing, Missing };

// folderCount folders of entriesPerFolder entries each, folder by folder,
// that name nothing: in folderCount existing folders below sourceRoot, or in
// as many missing ones below an existing folder there. Names hold one or
// two letters outside ASCII in Windows-1252 ("CANCI\xD3N-000123.MP3"), the
// missing folders' names one too; in ASCII, the same with ASCII letters in
// their place.
ListedFiles writeNamelessEntries(const std::filesystem::path& directory, const std::filesystem::path& sourceRoot,
                                 std::size_t folderCount, std::size_t entriesPerFolder, MissingNames names,
                                 Folders folders);

// entryCount missing files going round folderCount existing folders: entry
// i in folder i mod folderCount.
ListedFiles writeMissesRoundFolders(const std::filesystem::path& directory, std::size_t folderCount,
                                    std::size_t entryCount);

// The files of a drive as users fill one: fileCount files of 4 to 200 KiB,
// as many of each size's order (spread on a log scale), in folderCount
// mixed-case folders ("Photos/Trip042/Img00001.jpg"), and a large file of
// each of largeFileBytes, below sourceRoot; the log, in the files' own
// case, in directory.
ListedFiles writeDriveFiles(const std::filesystem::path& directory, const std::filesystem::path& sourceRoot,
                            std::size_t fileCount, std::size_t folderCount,
                            const std::vector<std::uint64_t>& largeFileBytes);

// Under each copy name of files, a file of its source's size, other bytes.
void writeOtherBytes(const ListedFiles& files, const std::filesystem::path& directory);

}  // namespace wrenfold::bench
