#include "corpus.h"

#include "core/file_descriptor.h"
#include "formatted.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string_view>
#include <system_error>

namespace wrenfold::bench {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view lineEnd = "\r\n";

// How the outside tool opens every log.
constexpr std::string_view bannerLines[] = {
    "Quorvale Scrivelet 2.31 - match report",
    "Copyright (c) Pellwick. All rights reserved.",
    "This report lists the files that matched the search patterns.",
    "See the manual for the pattern syntax.",
    "List of matches:",
    "Search root: \\",
};

constexpr std::size_t filesPerFolder = 50;
constexpr std::size_t foldersPerDisc = 20;
constexpr std::size_t sideEntryCount = 4;

std::ofstream openForWriting(const fs::path& path)
{
    std::ofstream file;
    file.exceptions(std::ios::failbit | std::ios::badbit);
    file.open(path, std::ios::binary | std::ios::trunc);
    return file;
}

void writeFile(const fs::path& path, std::string_view content)
{
    openForWriting(path).write(content.data(), static_cast<std::streamsize>(content.size()));
}

[[noreturn]] void throwErrno(const std::string& what)
{
    throw std::system_error(errno, std::generic_category(), what);
}

// One call a file, without opening it: folders of many names are quick to make.
void createEmptyFile(const fs::path& path)
{
    if (::mknod(path.c_str(), S_IFREG | 0644, 0) != 0)
        throwErrno("cannot create " + path.string());
}

std::string randomBytes(std::size_t size, std::mt19937_64& random)
{
    std::string bytes(size, '\0');
    for (std::size_t at = 0; at < size; at += sizeof(std::uint64_t)) {
        const std::uint64_t value = random();
        std::memcpy(bytes.data() + at, &value, std::min(sizeof value, size - at));
    }
    return bytes;
}

// The log line naming a host path from the drive root: ".\tmp\x\A.BIN".
std::string entryLine(const fs::path& hostPath)
{
    std::string line = ".\\" + hostPath.relative_path().string();
    std::replace(line.begin(), line.end(), '/', '\\');
    return line;
}

std::string asciiUpperCase(std::string text)
{
    for (char& letter : text) {
        if (letter >= 'a' && letter <= 'z')
            letter = static_cast<char>(letter - 'a' + 'A');
    }
    return text;
}

// The entry line of a file below root, in upper case below root:
// ".\tmp\x\sources\GAME\TRACK01.BIN".
std::string upperCaseEntryLine(const fs::path& root, const fs::path& file)
{
    std::string below = asciiUpperCase(file.lexically_relative(root).string());
    std::replace(below.begin(), below.end(), '/', '\\');
    return entryLine(root) + "\\" + below;
}

enum class EntryCase { AsOnDisk, Upper };

// Writes a match log and, beside it, the two lists of the files it names.
class ListingWriter {
public:
    // The listed files go below directory/sources, which this creates.
    explicit ListingWriter(const fs::path& directory, EntryCase entryCase = EntryCase::AsOnDisk)
        : listed_{.logPath = driveStylePath(directory / "MATCH.LOG"),
                  .hostLogPath = directory / "MATCH.LOG",
                  .sourceRoot = directory / "sources",
                  .hostList = directory / "host.list",
                  .relativeList = directory / "relative.list",
                  .upperCaseEntries = entryCase == EntryCase::Upper}
    {
        fs::create_directories(listed_.sourceRoot);
        log_ = openForWriting(listed_.hostLogPath);
        hostList_ = openForWriting(listed_.hostList);
        relativeList_ = openForWriting(listed_.relativeList);
        for (std::string_view banner : bannerLines)
            writeLine(banner);
    }

    const fs::path& sourceRoot() const { return listed_.sourceRoot; }

    void writeLine(std::string_view text)
    {
        put(text);
        put(lineEnd);
        ++listed_.logLines;
    }

    // text holds lineCount whole lines, each with its line end.
    void writeLines(std::string_view text, std::size_t lineCount)
    {
        put(text);
        listed_.logLines += lineCount;
    }

    void writeEntry(const fs::path& file, std::uint64_t fileBytes)
    {
        writeLine(listed_.upperCaseEntries ? upperCaseEntryLine(listed_.sourceRoot, file) : entryLine(file));
        hostList_ << file.string() << '\n';
        relativeList_ << file.lexically_relative(listed_.sourceRoot).string() << '\n';
        ++listed_.fileCount;
        listed_.fileBytes += fileBytes;
    }

    ListedFiles finish()
    {
        log_.close();
        hostList_.close();
        relativeList_.close();
        return listed_;
    }

private:
    void put(std::string_view bytes)
    {
        log_.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        listed_.logBytes += bytes.size();
    }

    ListedFiles listed_;
    std::ofstream log_;
    std::ofstream hostList_;
    std::ofstream relativeList_;
};

// A line such as the outside tool writes between its entries: banners,
// progress and blank lines, 0 to about 90 characters.
std::string reportLine(std::mt19937_64& random)
{
    const auto level = static_cast<unsigned>(random() % 10000);
    const auto count = static_cast<unsigned>(random() % 5000);
    const auto matched = static_cast<unsigned>(random() % 50);
    switch (random() % 8) {
    case 0:
        return formatted("Search in \\GAME\\DATA\\LEVEL%04u\\ for *.BIN, *.DAT and *.WAV", level);
    case 1:
        return formatted("List of matches in GAME\\DATA\\LEVEL%04u:", level);
    case 2:
        return formatted("This folder holds %u files, %u of them matched", count, matched);
    case 3:
        return {};
    case 4:
        return formatted("  scanned %u files in GAME\\DATA\\LEVEL%04u, %u matched", count, level, matched);
    case 5:
        return formatted("Skipped GAME\\DATA\\LEVEL%04u\\TRACK%05u.TMP: no pattern matches this name", level, count);
    case 6:
        return std::string(64, '-');
    default:
        return formatted("  elapsed %u.%03u s, %u files per second", matched, count % 1000, count);
    }
}

// Writes a few small files and lists each in the log.
void writeSideEntries(ListingWriter& writer, std::size_t first, std::size_t count)
{
    for (std::size_t index = first; index < first + count; ++index) {
        const fs::path file = writer.sourceRoot() / ("SIDE" + std::to_string(index) + ".BIN");
        const std::string content(1024, static_cast<char>('A' + index % 26));
        writeFile(file, content);
        writer.writeEntry(file, content.size());
    }
}

// A log in directory over the same files as files: its banner, then for
// each file, with its index in the list, the lines writeEntries writes
// through the writeLine it is given.
template <class WriteEntries>
ListedFiles relist(const ListedFiles& files, const fs::path& directory, WriteEntries writeEntries)
{
    fs::create_directories(directory);
    ListedFiles listed = files;
    listed.logPath = driveStylePath(directory / "MATCH.LOG");
    listed.hostLogPath = directory / "MATCH.LOG";
    listed.logLines = 0;
    listed.logBytes = 0;
    std::ofstream log = openForWriting(listed.hostLogPath);
    const auto writeLine = [&](std::string_view text) {
        log << text << lineEnd;
        ++listed.logLines;
        listed.logBytes += text.size() + lineEnd.size();
    };
    for (std::string_view banner : bannerLines)
        writeLine(banner);
    std::ifstream list(files.relativeList);
    std::size_t index = 0;
    for (std::string relative; std::getline(list, relative); ++index)
        writeEntries(files.sourceRoot / relative, index, writeLine);
    log.close();
    return listed;
}

}  // namespace

CorpusSizes CorpusSizes::scaled(double factor) const
{
    const auto count = [factor](std::size_t files) {
        return std::max<std::size_t>(1, static_cast<std::size_t>(std::llround(static_cast<double>(files) * factor)));
    };
    const auto mebibytes = [factor](std::uint64_t bytes) {
        const auto scaled = std::llround(static_cast<double>(bytes / mebibyte) * factor);
        return std::max<std::uint64_t>(1, static_cast<std::uint64_t>(scaled)) * mebibyte;
    };
    CorpusSizes sizes = *this;
    sizes.smallFileCount = count(smallFileCount);
    sizes.largeFileBytes = mebibytes(largeFileBytes);
    sizes.bigLogBytes = mebibytes(bigLogBytes);
    sizes.filesPerCaseFolder = count(filesPerCaseFolder);
    sizes.crowdedFolderNames = count(crowdedFolderNames);
    sizes.longNameFolderNames = count(longNameFolderNames);
    sizes.alternateFolderNames = count(alternateFolderNames);
    return sizes;
}

std::uint64_t CorpusSizes::diskBytes() const
{
    // A small file takes at most 8 KiB of data and a block of overhead.
    const std::uint64_t smallFiles = (smallFileCount + caseFolderCount * filesPerCaseFolder) * 12 * 1024;
    // An empty file takes no block, but its folder grows by its name and its
    // inode: two crowded folders, one of long names, two to alternate
    // between, and a block for each of the deep path's folders.
    const std::uint64_t crowdedFolders = 2 * crowdedFolderNames * 64 + longNameFolderNames * 128 +
                                         2 * alternateFolderNames * 128 + deepFolderDepth * 4096;
    return 2 * (smallFiles + largeFileCount * largeFileBytes) + crowdedFolders + bigLogBytes + longLineBytes +
           16 * mebibyte;
}

std::string copyName(const ListedFiles& files, const fs::path& relative)
{
    const std::string name = relative.filename();
    return files.upperCaseEntries ? asciiUpperCase(name) : name;
}

std::string driveStylePath(const fs::path& hostPath)
{
    std::string text = hostPath.string();
    // A backslash in a host name would read as a separator once drive style.
    if (text.find('\\') != std::string::npos || !hostPath.is_absolute())
        throw std::runtime_error("cannot name " + text + " in drive style");
    std::replace(text.begin(), text.end(), '/', '\\');
    return "C:" + text;
}

ListedFiles writeSmallFiles(const fs::path& directory, std::size_t count)
{
    ListingWriter writer(directory);
    std::mt19937_64 random(1);
    const std::string pattern = randomBytes(16 * 1024, random);
    for (std::size_t index = 0; index < count; ++index) {
        const std::size_t folder = index / filesPerFolder;
        const fs::path folderPath =
            writer.sourceRoot() / formatted("GAME/DISC%02zu/LEVEL%04zu", folder / foldersPerDisc, folder);
        if (index % filesPerFolder == 0) {
            fs::create_directories(folderPath);
            writer.writeLine("List of matches in " + entryLine(folderPath).substr(2) + ":");
        }
        const fs::path file = folderPath / formatted("TRACK%05zu.BIN", index);
        const std::size_t size = 1024 + random() % (7 * 1024 + 1);
        writeFile(file, std::string_view(pattern).substr(index % 8192, size));
        writer.writeEntry(file, size);
    }
    return writer.finish();
}

ListedFiles writeLargeFiles(const fs::path& directory, std::size_t count, std::uint64_t bytesEach)
{
    ListingWriter writer(directory);
    std::mt19937_64 random(2);
    std::string block = randomBytes(mebibyte, random);
    for (std::size_t index = 0; index < count; ++index) {
        const fs::path file = writer.sourceRoot() / ("LARGE" + std::to_string(index) + ".BIN");
        std::ofstream content = openForWriting(file);
        for (std::uint64_t written = 0; written < bytesEach; written += block.size()) {
            // Every block differs, so no file system could share them.
            std::memcpy(block.data(), &written, sizeof written);
            block[sizeof written] = static_cast<char>(index);
            const std::uint64_t size = std::min<std::uint64_t>(block.size(), bytesEach - written);
            content.write(block.data(), static_cast<std::streamsize>(size));
        }
        content.close();
        writer.writeEntry(file, bytesEach);
    }
    return writer.finish();
}

ListedFiles writeBigLog(const fs::path& directory, std::uint64_t bytes)
{
    ListingWriter writer(directory);
    std::mt19937_64 random(3);
    std::string lines;
    std::size_t lineCount = 0;
    while (lines.size() < mebibyte) {
        lines += reportLine(random);
        lines += lineEnd;
        ++lineCount;
    }
    const std::uint64_t blockCount = (bytes + lines.size() - 1) / lines.size();
    std::size_t entries = 0;
    for (std::uint64_t block = 0; block < blockCount; ++block) {
        // Spread the few entries evenly through the log.
        if (entries < sideEntryCount && block * sideEntryCount >= entries * blockCount)
            writeSideEntries(writer, entries++, 1);
        writer.writeLines(lines, lineCount);
    }
    return writer.finish();
}

ListedFiles writeLogWithMissingEntries(const ListedFiles& files, const fs::path& directory, MissingNames names)
{
    return relist(files, directory, [&](const fs::path& file, std::size_t index, const auto& writeLine) {
        writeLine(entryLine(file));
        if (index % 19 == 18) {
            const std::string name = names == MissingNames::Ascii ? formatted("CANCION%05zu.MP3", index)
                                                                  : formatted("CANCI\xD3N%05zu.MP3", index);
            writeLine(entryLine(file.parent_path() / name));
        }
    });
}

ListedFiles writeMixedCaseFiles(const fs::path& directory, std::size_t folderCount, std::size_t filesPerFolder)
{
    ListingWriter writer(directory);
    std::mt19937_64 random(4);
    const std::string pattern = randomBytes(16 * 1024, random);
    for (std::size_t folder = 0; folder < folderCount; ++folder) {
        const fs::path folderPath = writer.sourceRoot() / formatted("Game/Data%02zu", folder);
        fs::create_directories(folderPath);
        for (std::size_t index = folder * filesPerFolder; index < (folder + 1) * filesPerFolder; ++index) {
            const fs::path file = folderPath / formatted("Track%05zu.bin", index);
            const std::size_t size = 1024 + random() % (7 * 1024 + 1);
            writeFile(file, std::string_view(pattern).substr(index % 8192, size));
            writer.writeEntry(file, size);
        }
    }
    return writer.finish();
}

ListedFiles writeUpperCaseLog(const ListedFiles& files, const fs::path& directory)
{
    ListedFiles listed = relist(files, directory, [&](const fs::path& file, std::size_t, const auto& writeLine) {
        writeLine(upperCaseEntryLine(files.sourceRoot, file));
    });
    listed.upperCaseEntries = true;
    return listed;
}

ListedFiles writeCrowdedFolder(const fs::path& directory, std::size_t nameCount, std::size_t entryCount)
{
    ListingWriter writer(directory, EntryCase::Upper);
    const fs::path folder = writer.sourceRoot() / "Crowd";
    fs::create_directories(folder);
    const auto fileName = [&](std::size_t index) { return folder / formatted("Name%07zu.dat", index); };
    for (std::size_t index = 0; index < nameCount; ++index)
        createEmptyFile(fileName(index));
    const std::size_t entries = std::min(entryCount, nameCount);
    for (std::size_t entry = 0; entry < entries; ++entry)
        writer.writeEntry(fileName((2 * entry + 1) * nameCount / (2 * entries)), 0);
    return writer.finish();
}

ListedFiles writeCrowdedFolders(const fs::path& directory, std::size_t folderCount, std::size_t namesPerFolder,
                                std::size_t nameBytes, std::size_t entryCount)
{
    ListingWriter writer(directory);
    const std::string padding(std::max<std::size_t>(nameBytes, 15) - 15, 'x');
    // Numbered across the folders, so that no two copies share a name.
    const auto fileName = [&](std::size_t folder, std::size_t index) {
        return writer.sourceRoot() /
               formatted("Crowd%zu/Name%07zu%s.dat", folder, folder * namesPerFolder + index, padding.c_str());
    };
    for (std::size_t folder = 0; folder < folderCount; ++folder) {
        fs::create_directories(fileName(folder, 0).parent_path());
        for (std::size_t index = 0; index < namesPerFolder; ++index)
            createEmptyFile(fileName(folder, index));
    }
    const std::size_t entries = std::min(entryCount, folderCount * namesPerFolder);
    const std::size_t entriesPerFolder = (entries + folderCount - 1) / folderCount;
    for (std::size_t entry = 0; entry < entries; ++entry) {
        const std::size_t inFolder = entry / folderCount;
        writer.writeEntry(fileName(entry % folderCount, (2 * inFolder + 1) * namesPerFolder / (2 * entriesPerFolder)),
                          0);
    }
    return writer.finish();
}

ListedFiles writeDeepFolder(const fs::path& directory, std::size_t depth, std::size_t fileCount)
{
    ListingWriter writer(directory);
    fs::path folderPath = writer.sourceRoot();
    for (std::size_t level = 0; level < depth; ++level)
        folderPath /= "d";
    const auto fileName = [&](std::size_t index) { return folderPath / formatted("Track%02zu.bin", index); };
    if (fileName(fileCount).string().size() >= PATH_MAX)
        throw std::runtime_error(formatted("the paths of a folder %zu deep below %s do not fit in PATH_MAX", depth,
                                           writer.sourceRoot().c_str()));
    // Folder by folder from a descriptor, so that no path is looked up again.
    FileDescriptor folder(::open(writer.sourceRoot().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    for (std::size_t level = 0; level < depth && folder.isOpen(); ++level) {
        if (::mkdirat(folder.get(), "d", 0755) != 0)
            throwErrno("cannot make a folder below " + writer.sourceRoot().string());
        folder = FileDescriptor(::openat(folder.get(), "d", O_PATH | O_DIRECTORY | O_CLOEXEC));
    }
    if (!folder.isOpen())
        throwErrno("cannot open a folder below " + writer.sourceRoot().string());
    for (std::size_t index = 0; index < fileCount; ++index) {
        createEmptyFile(fileName(index));
        writer.writeEntry(fileName(index), 0);
    }
    return writer.finish();
}

ListedFiles writeLongLineLog(const fs::path& directory, std::uint64_t lineBytes)
{
    ListingWriter writer(directory);
    // It starts like an entry, so it is classified and its copy attempted.
    writer.writeLine(".\\" + std::string(lineBytes, 'X'));
    writeSideEntries(writer, 0, 2);
    return writer.finish();
}

}  // namespace wrenfold::bench
