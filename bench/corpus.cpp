/*
 * Writes the logs the benchmark parses and the source files they name, and records what a correct
 * run over them must report. A LogWriter sends each listed entry to two places, the log in the
 * outside tool's style and a plain list of host paths for the peers, while it adds up lines,
 * bytes, entries and files; finish closes both and hands over the totals. Some functions build a
 * file tree together with its log, others go through relist to write another log over files that
 * exist already. The random generators have fixed seeds, so the same arguments yield the same
 * choices and sizes again.
 */
#include "corpus.h"

#include "formatted.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string_view>
#include <system_error>

namespace wrenfold::bench {

namespace fs = std::filesystem;

namespace {

// A line carries exactly one CR, which lets a count of CRs stand for the count of lines.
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

// What it writes between its entries, 0 to about 90 characters.
constexpr const char* reportLines[] = {
    "Search in \\GAME\\DATA\\LEVEL%04u\\ for *.BIN, *.DAT and *.WAV",
    "List of matches in GAME\\DATA\\LEVEL%04u:",
    "This folder holds %u files, %u of them matched",
    "",
    "  scanned %u files in GAME\\DATA\\LEVEL%04u, %u matched",
    "Skipped GAME\\DATA\\LEVEL%04u\\TRACK%05u.TMP: no pattern matches this name",
    "----------------------------------------------------------------",
    "  elapsed %u.%03u s, %u files per second",
};

// The exception mask is set before open, so a path that cannot be opened throws too. The mask
// travels with the returned stream, and later writes need no checks of their own.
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

// One call a file, without opening it: folders of many names are quick to make.
void createEmptyFile(const fs::path& path)
{
    // mknod with S_IFREG makes a regular file and needs no privilege. It fails on a name that is
    // already there, so the folder has to be fresh.
    if (::mknod(path.c_str(), S_IFREG | 0644, 0) != 0)
        throw std::system_error(errno, std::generic_category(), "cannot create " + path.string());
}

// Draws eight bytes at a time and cuts the last draw to fit: a size of 12 takes 8 bytes and then
// 4. The generator moves on, so draws made after this call depend on the size.
std::string randomBytes(std::size_t size, std::mt19937_64& random)
{
    std::string bytes(size, '\0');
    for (std::size_t at = 0; at < size; at += sizeof(std::uint64_t)) {
        const std::uint64_t value = random();
        std::memcpy(bytes.data() + at, &value, std::min(sizeof value, size - at));
    }
    return bytes;
}

// Works on bytes. Neither UTF-8 nor Windows-1251 uses the value of '/' inside another character,
// so it may run after the text has been encoded.
std::string backslashed(std::string text)
{
    std::replace(text.begin(), text.end(), '/', '\\');
    return text;
}

// Touches a to z alone, whatever the locale, and leaves the bytes of other letters as they are:
// "Папка1.bin" becomes "Папка1.BIN".
std::string asciiUpperCase(std::string text)
{
    for (char& letter : text) {
        if (letter >= 'a' && letter <= 'z')
            letter = static_cast<char>(letter - 'a' + 'A');
    }
    return text;
}

// The bytes an entry's text is written in, from the UTF-8 it is made in.
using EntryEncoding = std::string (*)(std::string_view utf8);

// The default encoding: entries are made in UTF-8, so the text passes through unchanged.
std::string asUtf8(std::string_view utf8)
{
    return std::string(utf8);
}

// Windows-1251 of text in ASCII and Russian letters.
std::string asWindows1251(std::string_view utf8)
{
    std::string bytes;
    for (std::size_t at = 0; at < utf8.size(); ++at) {
        const auto lead = static_cast<unsigned char>(utf8[at]);
        if (lead < 0x80) {
            bytes += utf8[at];
            continue;
        }
        // Only two-byte sequences are taken, as the Russian letters need no more. A longer
        // sequence, a stray continuation byte or a lead at the very end of the text throws.
        if ((lead & 0xE0) != 0xC0 || at + 1 == utf8.size())
            throw std::runtime_error("no Windows-1251 for " + std::string(utf8));
        // Joins five bits of the lead with six of the next byte, which ++at consumes. П is D0 9F:
        // 0x10 << 6 | 0x1F gives 0x41F, and the line below turns that into 0x41F - 0x410 + 0xC0 =
        // 0xCF.
        const unsigned codePoint = (lead & 0x1Fu) << 6 | (static_cast<unsigned char>(utf8[++at]) & 0x3Fu);
        // А to я are 64 letters in a row in both codes, so one offset serves them all. Ё and ё lie
        // outside that row and have values of their own.
        if (codePoint >= 0x410 && codePoint <= 0x44F)
            bytes += static_cast<char>(codePoint - 0x410 + 0xC0);
        else if (codePoint == 0x401 || codePoint == 0x451)  // Ё and ё
            bytes += static_cast<char>(codePoint == 0x401 ? 0xA8 : 0xB8);
        else
            throw std::runtime_error("no Windows-1251 for " + std::string(utf8));
    }
    return bytes;
}

// Writes a log, its banner first, and beside it the list of its entries.
class LogWriter {
public:
    // driveStylePath throws for a relative directory or one with a backslash in it, and does so
    // before a folder is made. Files of the same names already in directory are emptied. The
    // banner goes through line, so it is part of the recorded line and byte counts.
    LogWriter(const fs::path& directory, const fs::path& sourceRoot, EntryCase entryCase = EntryCase::AsOnDisk,
              EntryEncoding encoding = asUtf8)
        : encoding_(encoding),
          listed_{.logPath = driveStylePath(directory / "MATCH.LOG"),
                  .hostLogPath = directory / "MATCH.LOG",
                  .sourceRoot = sourceRoot,
                  .hostList = directory / "files.list",
                  .upperCaseEntries = entryCase == EntryCase::Upper}
    {
        fs::create_directories(directory);
        fs::create_directories(sourceRoot);
        log_ = openForWriting(listed_.hostLogPath);
        list_ = openForWriting(listed_.hostList);
        for (std::string_view banner : bannerLines)
            line(banner);
    }

    void line(std::string_view text) { lines(std::string(text) + std::string(lineEnd), 1); }

    // text has to bring its own line ends, and lineCount has to be the number of them: nothing
    // here counts, and a wrong figure would make a correct run look wrong.
    void lines(std::string_view text, std::size_t lineCount)
    {
        log_.write(text.data(), static_cast<std::streamsize>(text.size()));
        listed_.logBytes += text.size();
        listed_.logLines += lineCount;
    }

    // bytes must be the size of the file, which is not looked up. The text is written by
    // missingEntry; what sets an existing file apart is that it also counts in fileCount and
    // fileBytes.
    void entry(const fs::path& file, std::uint64_t bytes)
    {
        missingEntry(file);
        ++listed_.fileCount;
        listed_.fileBytes += bytes;
    }

    // Writes /tmp/b/sources/Game/a.bin as .\tmp\b\sources\Game\a.bin. file has to lie below the
    // source root. The list takes the host path unchanged, one to a line, so a name must hold no
    // line feed.
    void missingEntry(const fs::path& file)
    {
        std::string text = file.relative_path().string();
        // The length of the root without its leading slash, as text has none either. Upper case
        // begins behind it: tmp/b/sources/Game/a.bin becomes tmp/b/sources/GAME/A.BIN, and the
        // folders above keep the spelling they have on the disk.
        const std::size_t root = listed_.sourceRoot.relative_path().string().size();
        if (listed_.upperCaseEntries)
            text = text.substr(0, root) + asciiUpperCase(text.substr(root));
        line(".\\" + backslashed(encoding_(text)));
        list_ << file.string() << '\n';
        ++listed_.entryCount;
    }

    // An entry that names nothing, below the source root as written.
    void namelessEntry(const std::string& belowRoot)
    {
        // belowRoot is written byte for byte, without the encoding or the upper case of other
        // entries. It goes into the log but not into the list, so the peers and checkCopies never
        // meet it.
        line(".\\" + backslashed(listed_.sourceRoot.relative_path().string() + "/" + belowRoot));
        ++listed_.entryCount;
    }

    // The last call on a writer. Closing flushes the streams and throws if that fails, where a
    // destructor would keep silent, and the files must be complete before relist or a side reads
    // them.
    ListedFiles finish()
    {
        log_.close();
        list_.close();
        return listed_;
    }

private:
    // Applied to the log's text alone; the list keeps the names as they are on the disk.
    EntryEncoding encoding_;
    ListedFiles listed_;
    std::ofstream log_;
    std::ofstream list_;
};

// A log over the files that files lists, each given with its index to
// writeEntries, which writes their entries.
template <class WriteEntries>
ListedFiles relist(const ListedFiles& files, const fs::path& directory, EntryCase entryCase, WriteEntries writeEntries,
                   EntryEncoding encoding = asUtf8)
{
    // The writer empties files.list in directory before the old list is opened, so directory must
    // not be the one files was written to. The source root stays the old one, as no file moves.
    LogWriter writer(directory, files.sourceRoot, entryCase, encoding);
    std::ifstream list(files.hostList);
    std::size_t index = 0;
    for (std::string line; std::getline(list, line); ++index)
        writeEntries(writer, fs::path(line), index);
    return writer.finish();
}

// Twenty folders share a disc: folder 45 gives GAME/DISC02/LEVEL0045.
std::string levelFolder(std::size_t folder)
{
    return formatted("GAME/DISC%02zu/LEVEL%04zu", folder / 20, folder);
}

// count files of 1 to 8 KiB, the one numbered index at pathOf(index) below
// the source root, a folder's files in a row, a line opening each folder.
template <class PathOf>
ListedFiles writeSmallFileTree(const fs::path& directory, std::size_t count, PathOf pathOf)
{
    LogWriter writer(directory, directory / "sources");
    std::mt19937_64 random(1);
    // Files are slices of one 16 KiB pattern. A slice starts at 8191 at the latest and is at most
    // 8192 bytes long, so it ends by 16383 and is never cut short.
    const std::string pattern = randomBytes(16 * 1024, random);
    for (std::size_t index = 0; index < count; ++index) {
        const fs::path below = pathOf(index);
        // create_directories returns true only when it made something, so the opening line appears
        // once a folder, and not at all in a tree that was there before.
        if (fs::create_directories(directory / "sources" / below.parent_path()))
            writer.line("List of matches in " + backslashed(below.parent_path()) + ":");
        const auto bytes = std::string_view(pattern).substr(index % 8192, 1024 + random() % (7 * 1024 + 1));
        writeFile(directory / "sources" / below, bytes);
        writer.entry(directory / "sources" / below, bytes.size());
    }
    return writer.finish();
}

// The same random mebibyte is written again and again with its first nine bytes changed: eight
// hold the offset in the file, the ninth the file's index. A size of 2.5 MiB takes three rounds,
// the last of them cut to half a block.
void writeLargeFile(const fs::path& file, std::uint64_t bytes, std::size_t index)
{
    std::mt19937_64 random(2);
    std::string block = randomBytes(mebibyte, random);
    std::ofstream content = openForWriting(file);
    for (std::uint64_t written = 0; written < bytes; written += block.size()) {
        // Every block differs, so no file system could share them.
        std::memcpy(block.data(), &written, sizeof written);
        block[sizeof written] = static_cast<char>(index);
        content.write(block.data(), static_cast<std::streamsize>(std::min(block.size(), bytes - written)));
    }
    content.close();
}

// Puts 1 KiB of one repeated letter straight into the source folder, which the writer's
// constructor has made: index 0 holds A, index 27 holds B. Indexes must differ within a log, or a
// file would be overwritten and listed twice.
void writeSideEntry(LogWriter& writer, const fs::path& directory, std::size_t index)
{
    const fs::path file = directory / "sources" / formatted("SIDE%zu.BIN", index);
    writeFile(file, std::string(1024, static_cast<char>('A' + index % 26)));
    writer.entry(file, 1024);
}

}  // namespace

// The copy is named after the entry, not after the file: with upper-case entries Track00001.bin is
// due as TRACK00001.BIN. Callers that look for a copy or plant one must ask here.
std::string copyName(const ListedFiles& files, const fs::path& hostPath)
{
    return files.upperCaseEntries ? asciiUpperCase(hostPath.filename()) : hostPath.filename().string();
}

ListedFiles typedAsTheHostWritesIt(const ListedFiles& files, const fs::path& driveRoot)
{
    std::ifstream in(files.hostLogPath, std::ios::binary);
    const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Where the drive is mounted at /mnt/d this is ".\mnt\d\", the start that entries on the drive
    // share in the log.
    const std::string fromSlash = ".\\" + backslashed(driveRoot.relative_path().string()) + "\\";
    std::string fromTheRoot;
    for (std::size_t at = 0; at < log.size();) {
        // Only the start is replaced here; the next round copies the rest of that line. So
        // .\mnt\d\Photos\a.jpg comes out as .\Photos\a.jpg, while banner and report lines pass
        // unchanged.
        if (log.compare(at, fromSlash.size(), fromSlash) == 0) {
            fromTheRoot += ".\\";
            at += fromSlash.size();
            continue;
        }
        const std::size_t end = log.find('\n', at);
        // Includes the line feed, so the next round begins at the start of a line. A last line
        // without one runs to the end of the log.
        const std::size_t next = end == std::string::npos ? log.size() : end + 1;
        fromTheRoot.append(log, at, next - at);
        at = next;
    }
    // Lines, entries and files stay the same and their counts are kept, as is the list of host
    // paths. The log's paths and its size are what change. The new log lies beside the old one,
    // which is left as it was.
    ListedFiles typed = files;
    typed.hostLogPath = files.hostLogPath.parent_path() / "HOST.LOG";
    typed.logPath = typed.hostLogPath.string();
    typed.logBytes = fromTheRoot.size();
    writeFile(typed.hostLogPath, fromTheRoot);
    return typed;
}

std::string driveStylePath(const fs::path& hostPath)
{
    // A backslash in a host name would read as a separator once drive style.
    if (hostPath.string().find('\\') != std::string::npos || !hostPath.is_absolute())
        throw std::runtime_error("cannot name " + hostPath.string() + " in drive style");
    // /tmp/b/MATCH.LOG becomes C:\tmp\b\MATCH.LOG.
    return "C:" + backslashed(hostPath);
}

ListedFiles writeSmallFiles(const fs::path& directory, std::size_t count)
{
    // Fifty files to a folder: index 1234 lies in folder 24, as
    // GAME/DISC01/LEVEL0024/TRACK01234.BIN. The numbers run on across folders because the copies
    // all land in one folder and must not share a name.
    return writeSmallFileTree(directory, count, [](std::size_t index) {
        return levelFolder(index / 50) + formatted("/TRACK%05zu.BIN", index);
    });
}

ListedFiles writeMixedCaseFiles(const fs::path& directory, std::size_t folderCount, std::size_t filesPerFolder)
{
    return writeSmallFileTree(directory, folderCount * filesPerFolder, [&](std::size_t index) {
        // With 50 files to a folder, index 120 is Game/Data02/Track00120.bin. The small letters
        // are what makes an upper-case log over this tree differ from the names on the disk.
        return formatted("Game/Data%02zu/Track%05zu.bin", index / filesPerFolder, index);
    });
}

ListedFiles writeLargeFiles(const fs::path& directory, std::size_t count, std::uint64_t bytesEach)
{
    LogWriter writer(directory, directory / "sources");
    for (std::size_t index = 0; index < count; ++index) {
        const fs::path file = directory / "sources" / formatted("LARGE%zu.BIN", index);
        // The index goes into the content as well as the name, since the files start from the same
        // random block.
        writeLargeFile(file, bytesEach, index);
        writer.entry(file, bytesEach);
    }
    return writer.finish();
}

ListedFiles writeBigLog(const fs::path& directory, std::uint64_t bytes)
{
    constexpr std::size_t entryCount = 4;
    LogWriter writer(directory, directory / "sources");
    std::mt19937_64 random(3);
    std::string lines;
    std::size_t lineCount = 0;
    // Builds one block of whole report lines, at least a mebibyte long, and counts its lines once.
    // No format takes more than three numbers, so three are drawn for whichever is picked.
    for (; lines.size() < mebibyte; ++lineCount) {
        const auto number = [&random] { return static_cast<unsigned>(random() % 1000); };
        lines += formatted(reportLines[random() % std::size(reportLines)], number(), number(), number());
        lines += lineEnd;
    }
    // Rounded up, so the report blocks alone reach the size asked for; banner and entries come on
    // top.
    const std::uint64_t blockCount = (bytes + lines.size() - 1) / lines.size();
    for (std::uint64_t block = 0, entries = 0; block < blockCount; ++block) {
        // The few entries spread evenly through the log.
        if (entries < entryCount && block * entryCount >= entries * blockCount)
            writeSideEntry(writer, directory, entries++);
        writer.lines(lines, lineCount);
    }
    return writer.finish();
}

ListedFiles writeLongLineLog(const fs::path& directory, std::uint64_t lineBytes)
{
    // The long line is written as plain text, so it counts as a line but neither as an entry nor
    // as a file. The two files after it are the copies due, and they are reached only if reading
    // goes on past it.
    LogWriter writer(directory, directory / "sources");
    // It starts like an entry, so it is classified and its copy attempted.
    writer.line(".\\" + std::string(lineBytes, 'X'));
    writeSideEntry(writer, directory, 0);
    writeSideEntry(writer, directory, 1);
    return writer.finish();
}

ListedFiles writeUpperCaseLog(const ListedFiles& files, const fs::path& directory)
{
    // The files are not written anew. Their sizes come from the disk by the listed host paths,
    // which keep their own case.
    return relist(files, directory, EntryCase::Upper, [](LogWriter& writer, const fs::path& file, std::size_t) {
        writer.entry(file, fs::file_size(file));
    });
}

ListedFiles writeLogWithMissingEntries(const ListedFiles& files, const fs::path& directory, MissingNames names)
{
    // D3 before an N is no valid UTF-8, so that spelling cannot be read as such. The escape ends
    // there because N is no hexadecimal digit.
    const char* missing = names == MissingNames::Ascii ? "CANCION%05zu.MP3" : "CANCI\xD3N%05zu.MP3";
    return relist(files, directory, EntryCase::AsOnDisk,
                  [&](LogWriter& writer, const fs::path& file, std::size_t index) {
                      writer.entry(file, fs::file_size(file));
                      // Adds a missing name after files 18, 37, 56 and so on, in the folder of the
                      // file before it. That makes one entry in twenty a miss. The name goes into
                      // the list too, where checkCopies finds no file and passes it over.
                      if (index % 19 == 18)
                          writer.missingEntry(file.parent_path() / formatted(missing, index));
                  });
}

ListedFiles writeMissingFileLog(const fs::path& directory, const fs::path& sourceRoot, std::size_t folderCount,
                                std::size_t namesPerFolder)
{
    // Makes the source root but none of the level folders, so unless they were there already, the
    // folder is missing along with the file. No entry counts as a file and no copy is due.
    LogWriter writer(directory, sourceRoot);
    for (std::size_t name = 0; name < folderCount * namesPerFolder; ++name)
        writer.missingEntry(sourceRoot / levelFolder(name / namesPerFolder) / formatted("ABSENT%07zu.BIN", name));
    return writer.finish();
}

std::vector<ListedFiles> writeCrowdedFolders(const fs::path& directory, std::size_t folderCount,
                                             std::size_t namesPerFolder, std::size_t nameBytes,
                                             const std::vector<CrowdedLog>& logs)
{
    // The name without padding, such as Name0000012.dat, takes 15 bytes. nameBytes of 40 adds 25
    // letters; anything below 15 adds none, as max keeps the subtraction from wrapping round.
    const std::string padding(std::max<std::size_t>(nameBytes, 15) - 15, 'x');
    // Numbered across the folders, so that no two copies share a name.
    const auto fileName = [&](std::size_t folder, std::size_t index) {
        return directory / "sources" /
               formatted("Crowd%zu/Name%07zu%s.dat", folder, folder * namesPerFolder + index, padding.c_str());
    };
    for (std::size_t folder = 0; folder < folderCount; ++folder) {
        fs::create_directories(fileName(folder, 0).parent_path());
        for (std::size_t index = 0; index < namesPerFolder; ++index)
            createEmptyFile(fileName(folder, index));
    }
    std::vector<ListedFiles> listed;
    // The files are made once above, and the logs all name files from that one tree, each log in a
    // folder of its own.
    for (const CrowdedLog& log : logs) {
        LogWriter writer(directory / log.name, directory / "sources", log.entryCase);
        // Asking for more entries than there are files gives one entry to each file, so none is
        // named twice.
        const std::size_t entries = std::min(log.entryCount, folderCount * namesPerFolder);
        const std::size_t entriesPerFolder = (entries + folderCount - 1) / folderCount;
        for (std::size_t entry = 0; entry < entries; ++entry) {
            // Takes the middle of equal stretches: 4 entries among 1000 names fall on 125, 375,
            // 625 and 875. Successive entries go to successive folders, and the place moves on
            // once every folder has had its turn.
            const std::size_t inFolder = (2 * (entry / folderCount) + 1) * namesPerFolder / (2 * entriesPerFolder);
            writer.entry(fileName(entry % folderCount, inFolder), 0);
        }
        listed.push_back(writer.finish());
    }
    return listed;
}

ListedFiles writeDeepFolder(const fs::path& directory, std::size_t depth, std::size_t fileCount)
{
    LogWriter writer(directory, directory / "sources");
    fs::path folder = directory / "sources";
    for (std::size_t level = 0; level < depth; ++level)
        folder /= "d";
    // PATH_MAX counts the closing null, so a path of exactly that length is already too long. The
    // check comes before the folders are made, and it matters because the files below are created
    // by their whole path.
    if ((folder / "Track00.bin").string().size() >= PATH_MAX)
        throw std::runtime_error(formatted("the paths %zu folders below %s are too long", depth, directory.c_str()));
    // Folder by folder from a descriptor: the whole path is too long to walk.
    int below = ::open((directory / "sources").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    for (std::size_t level = 0; level < depth; ++level) {
        // mkdirat fails on a folder that exists, so the chain has to be new. A descriptor that
        // could not be opened is caught here as well.
        if (below < 0 || ::mkdirat(below, "d", 0755) != 0)
            throw std::system_error(errno, std::generic_category(), "cannot make folders in " + directory.string());
        const int next = ::openat(below, "d", O_PATH | O_DIRECTORY | O_CLOEXEC);
        ::close(below);
        // The new folder is opened before its parent is closed, so however deep the chain goes,
        // two descriptors are open at most.
        below = next;
    }
    ::close(below);
    for (std::size_t index = 0; index < fileCount; ++index) {
        createEmptyFile(folder / formatted("Track%02zu.bin", index));
        writer.entry(folder / formatted("Track%02zu.bin", index), 0);
    }
    return writer.finish();
}

CyrillicLogs writeCyrillicFiles(const fs::path& directory, std::size_t count)
{
    // Named as people name their files, in every letter case.
    static const char* const folders[] = {"Папка", "Документы", "АРХИВ"};
    // Besides ASCII these names use Russian letters alone, Ё and ё among them, which asWindows1251
    // can turn into single bytes. Any other letter would make the second log throw.
    static const char* const files[] = {"Отчёт", "Смета", "ДОГОВОР", "письмо", "Фото-Ёлка"};
    const ListedFiles utf8 = writeSmallFileTree(directory / "utf-8", count, [](std::size_t index) {
        // Index 203 lies in folder 4 and becomes Документы004/письмо00203.bin: 4 % 3 picks the
        // folder's word and 203 % 5 the file's.
        const std::size_t folder = index / 50;
        return formatted("%s%03zu/%s%05zu.bin", folders[folder % std::size(folders)], folder,
                         files[index % std::size(files)], index);
    });
    // Names the same files from a second log, whose entries are in the other encoding while its
    // list stays in UTF-8. The whole path is converted, so directory has to be within the
    // encoding's reach too.
    const ListedFiles windows1251 = relist(
        utf8, directory / "windows-1251", EntryCase::AsOnDisk,
        [](LogWriter& writer, const fs::path& file, std::size_t) { writer.entry(file, fs::file_size(file)); },
        asWindows1251);
    return {utf8, windows1251};
}

ListedFiles writeNamelessEntries(const fs::path& directory, const fs::path& sourceRoot, std::size_t folderCount,
                                 std::size_t entriesPerFolder, MissingNames names, Folders folders)
{
    LogWriter writer(directory, sourceRoot);
    const bool ascii = names == MissingNames::Ascii;
    for (std::size_t folder = 0; folder < folderCount; ++folder) {
        // This folder is made whichever kind is asked for. The ALBUM names chosen below otherwise
        // are not created, so there the parent is missing as well as the file.
        const std::string existing = formatted("MUSICA/ARTISTA%03zu", folder);
        fs::create_directories(sourceRoot / existing);
        const std::string parent = folders == Folders::Existing ? existing
                                   : ascii                      ? formatted("MUSICA/ALBUM%03zu", folder)
                                                                : formatted("MUSICA/ALB\xDAM%03zu", folder);
        for (std::size_t index = 0; index < entriesPerFolder; ++index) {
            // Runs on across folders. With 10 entries to a folder, entry 3 of folder 2 is number
            // 23 and, being at an odd place, is named CANCION-ANO-000023.MP3 in ASCII.
            const std::size_t number = folder * entriesPerFolder + index;
            const char* name = index % 2 == 0 ? (ascii ? "CANCION-%06zu.MP3" : "CANCI\xD3N-%06zu.MP3")
                                              : (ascii ? "CANCION-ANO-%06zu.MP3" : "CANCI\xD3N-A\xD1O-%06zu.MP3");
            writer.namelessEntry(parent + "/" + formatted(name, number));
        }
    }
    return writer.finish();
}

ListedFiles writeMissesRoundFolders(const fs::path& directory, std::size_t folderCount, std::size_t entryCount)
{
    LogWriter writer(directory, directory / "sources");
    // The folders exist here, so an entry fails on its last name and not on the way to it.
    for (std::size_t folder = 0; folder < folderCount; ++folder)
        fs::create_directories(directory / "sources" / levelFolder(folder));
    // Each entry lies in another folder than the one before when there are several: with three
    // folders the entries go to 0, 1, 2 and back to 0.
    for (std::size_t entry = 0; entry < entryCount; ++entry)
        writer.missingEntry(directory / "sources" / levelFolder(entry % folderCount) /
                            formatted("ABSENT%07zu.BIN", entry));
    return writer.finish();
}

ListedFiles writeDriveFiles(const fs::path& directory, const fs::path& sourceRoot, std::size_t fileCount,
                            std::size_t folderCount, const std::vector<std::uint64_t>& largeFileBytes)
{
    constexpr double smallest = 4 * 1024;
    constexpr double largest = 200 * 1024;
    static const char* const kinds[][2] = {{"Photos/Trip", "Img"}, {"Music/Album", "Track"}, {"Docs/Project", "Note"}};
    LogWriter writer(directory, sourceRoot);
    std::mt19937_64 random(4);
    // Twice the largest size: a slice starts below 200 KiB and is at most that long, so it always
    // finds its full length.
    const std::string pattern = randomBytes(2 * static_cast<std::size_t>(largest), random);
    // Rounded up, so the files never need more than folderCount folders; the last may hold fewer.
    // 100 files over 30 folders come to 4 each and fill 25.
    const std::size_t filesPerFolder = (fileCount + folderCount - 1) / folderCount;
    for (std::size_t index = 0; index < fileCount; ++index) {
        const std::size_t folder = index / filesPerFolder;
        const auto& [folderName, fileName] = kinds[folder % std::size(kinds)];
        const fs::path file = sourceRoot / formatted("%s%03zu/%s%05zu.%s", folderName, folder, fileName, index,
                                                     index % 2 ? "jpg" : "Dat");
        // True for the first file of a folder, which is when the folder has to be made.
        if (index % filesPerFolder == 0)
            fs::create_directories(file.parent_path());
        // Sizes grow by a constant factor over 97 files and then start again, so small ones
        // prevail. Index 0 gives 4 KiB, index 48 the middle of the scale, 4 KiB times the root of
        // 50, about 28 KiB, and index 96 gives about 200 KiB.
        const double spread = static_cast<double>(index % 97) / 96;
        const auto bytes = static_cast<std::size_t>(smallest * std::pow(largest / smallest, spread));
        writeFile(file, std::string_view(pattern).substr(index % static_cast<std::size_t>(largest), bytes));
        writer.entry(file, bytes);
    }
    for (std::size_t index = 0; index < largeFileBytes.size(); ++index) {
        const fs::path file = sourceRoot / formatted("Videos/Clip%02zu.mkv", index);
        fs::create_directories(file.parent_path());
        writeLargeFile(file, largeFileBytes[index], index);
        writer.entry(file, largeFileBytes[index]);
    }
    return writer.finish();
}

// Plants an earlier copy for each listed file, of the right name and size but filled with one
// byte, so that comparing sizes alone cannot tell it from a current one. directory must exist, and
// so must the listed files: file_size throws on a missing one.
void writeOtherBytes(const ListedFiles& files, const fs::path& directory)
{
    std::ifstream list(files.hostList);
    for (std::string line; std::getline(list, line);)
        writeFile(directory / copyName(files, line), std::string(fs::file_size(line), '\xA5'));
}

}  // namespace wrenfold::bench
