#include "find/source_finder.h"

#include "host/folder_watch.h"

#include "child_process/child_process.h"
#include "child_process/refused_system_call.h"
#include "core/file_descriptor.h"
#include "core/run.h"
#include "mounted_image.h"
#include "mounted_tmpfs.h"
#include "open_gate.h"
#include "temporary_directory.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace wrenfold {
namespace {

using testing::driveText;
using testing::entryLine;
using testing::FileSystemKind;
using testing::folderContents;
using testing::MountedImage;
using testing::MountedTmpfs;
using testing::OpenGate;
using testing::readFile;
using testing::TemporaryDirectory;
using testing::writeFile;

// Relative host path and content, or "->" and the target of a symbolic link.
using Files = std::vector<std::pair<std::string, std::string>>;

struct SpellingCase {
    const char* name;
    Files files;
    std::string entry;  // after ".\", as the log's bytes stand
    std::string found;  // "copy's name=content", empty for nothing found
};

// What find opens for an entry, below a folder that stands for the drive.
std::string foundFor(const TemporaryDirectory& drive, std::string_view line)
{
    DriveRoot root;
    if (!root.openRoot(drive.path()).ok())
        return "no root";
    SourceFinder finder(root, "C:\\", "C:\\OUT");
    Source source;
    if (finder.find(line, source).code() != Status::Code::Ok)
        return "";
    std::string content(64, '\0');
    const ssize_t got = ::read(source.file.get(), content.data(), content.size());
    content.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    return source.fileName + "=" + content;
}

TEST(SourceFinder, TriesEachSpellingExactlyThenEachIgnoringCase)
{
    const SpellingCase cases[] = {
        {"ASCII as written", {{"GAME/A.BIN", "a"}}, "GAME\\A.BIN", "A.BIN=a"},
        {"nothing there", {}, "GAME\\A.BIN", ""},
        {"code page bytes as they stand", {{"CANCI\xD3N.MP3", "raw"}}, "CANCI\xD3N.MP3", "CANCI\xD3N.MP3=raw"},
        {"Windows-1252 before code page 850",
         {{"CANCIÓN.MP3", "1252"}, {"CANCIËN.MP3", "850"}},
         "CANCI\xD3N.MP3",
         "CANCIÓN.MP3=1252"},
        {"code page 850 when Windows-1252 names nothing",
         {{"CANCIËN.MP3", "850"}},
         "CANCI\xD3N.MP3",
         "CANCIËN.MP3=850"},
        {"UTF-8 is never decoded", {{"CANCIÃ\x93N.MP3", "decoded"}}, "CANCIÓN.MP3", ""},
        {"upper case over mixed case, folders too",
         {{"Game/Data/Track01.bin", "t"}},
         "GAME\\DATA\\TRACK01.BIN",
         "TRACK01.BIN=t"},
        {"a code page name in upper case", {{"Música/canción.mp3", "c"}}, "M\xDASICA\\CANCI\xD3N.MP3", "CANCIÓN.MP3=c"},
        {"forward slashes and empty, dot and dot-dot names",
         {{"Game/A.bin", "a"}},
         "GAME\\\\.\\..\\GAME/A.BIN",
         "A.BIN=a"},
        {"a link to nothing leaves the next spelling its turn",
         {{"CANCI\xD3N.MP3", "->nowhere"}, {"CANCIÓN.MP3", "1252"}},
         "CANCI\xD3N.MP3",
         "CANCIÓN.MP3=1252"},
        {"a NUL byte names nothing", {{"A", "a"}}, std::string("A\0B", 3), ""},
    };
    for (const auto& row : cases) {
        const TemporaryDirectory drive;
        for (const auto& [path, content] : row.files) {
            if (content.starts_with("->"))
                ASSERT_EQ(::symlink(content.c_str() + 2, (drive / path).c_str()), 0);
            else
                writeFile(drive / path, content);
        }
        EXPECT_EQ(foundFor(drive, ".\\" + row.entry), row.found) << row.name;
    }
}

// The locale the run reads, LANG alone, for as long as it lives.
class LocaleForTheRun {
public:
    explicit LocaleForTheRun(const char* lang)
    {
        for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
            if (const char* value = std::getenv(variable))
                saved_.emplace_back(variable, value);
            ::unsetenv(variable);
        }
        ::setenv("LANG", lang, 1);
    }
    LocaleForTheRun(const LocaleForTheRun&) = delete;
    LocaleForTheRun& operator=(const LocaleForTheRun&) = delete;
    ~LocaleForTheRun()
    {
        ::unsetenv("LANG");
        for (const auto& [variable, value] : saved_)
            ::setenv(variable.c_str(), value.c_str(), 1);
    }

private:
    std::vector<std::pair<std::string, std::string>> saved_;
};

struct CodePageCase {
    const char* page;
    const char* locale;  // whose pages it is
    std::string name;    // on the drive, in UTF-8
    std::string entry;   // after ".\", as the page writes the name
    std::string copy;    // "copy's name=content"
};

// A name in the code page of the system that wrote the log is found under
// its UTF-8 name, in the user's own locale and where the locale says
// nothing (LANG=C). In 932, 936 and 950 a character's second byte may be
// the backslash: it is part of the character, not between two folders.
TEST(SourceFinder, FindsANameWrittenInEveryCodePageUnderAnyLocale)
{
    const CodePageCase cases[] = {
        {"1250", "cs_CZ.UTF-8", "Příliš.txt", "P\xF8\xEDli\x9A.txt", "Příliš.txt=1250"},
        {"852", "pl_PL.UTF-8", "Żółć.txt", "\xBD\xA2\x88\x86.txt", "Żółć.txt=852"},
        {"1251", "ru_RU.UTF-8", "Отчёт.bin", "\xCE\xF2\xF7\xB8\xF2.bin", "Отчёт.bin=1251"},
        {"866, a folder and a file in upper case", "ru_RU.UTF-8", "Отчёты/Отчёт.bin",
         "\x8E\x92\x97\xF0\x92\x9B\\\x8E\x92\x97\xF0\x92.BIN", "ОТЧЁТ.BIN=866, a folder and a file in upper case"},
        {"1253", "el_GR.UTF-8", "Μουσική.mp3", "\xCC\xEF\xF5\xF3\xE9\xEA\xDE.mp3", "Μουσική.mp3=1253"},
        {"737", "el_GR.UTF-8", "Ελληνικά.txt", "\x84\xA2\xA2\x9E\xA4\xA0\xA1\xE1.txt", "Ελληνικά.txt=737"},
        {"1254", "tr_TR.UTF-8", "Şarkı.mp3",
         "\xDE"
         "ark\xFD.mp3",
         "Şarkı.mp3=1254"},
        {"857", "tr_TR.UTF-8", "Güneş.txt", "G\x81ne\x9F.txt", "Güneş.txt=857"},
        {"1255", "he_IL.UTF-8", "שיר.mp3", "\xF9\xE9\xF8.mp3", "שיר.mp3=1255"},
        {"862", "he_IL.UTF-8", "קובץ.txt", "\x97\x85\x81\x95.txt", "קובץ.txt=862"},
        {"1256", "ar_EG.UTF-8", "أغنية.mp3", "\xC3\xDB\xE4\xED\xC9.mp3", "أغنية.mp3=1256"},
        {"1257", "lv_LV.UTF-8", "Dziesmā.mp3", "Dziesm\xE2.mp3", "Dziesmā.mp3=1257"},
        {"775", "lt_LT.UTF-8", "Žalgiris.txt",
         "\xCF"
         "algiris.txt",
         "Žalgiris.txt=775"},
        {"874", "th_TH.UTF-8", "เพลง.mp3", "\xE0\xBE\xC5\xA7.mp3", "เพลง.mp3=874"},
        {"860", "pt_PT.UTF-8", "Canção.txt", "Can\x87\x84o.txt", "Canção.txt=860"},
        {"932", "ja_JP.UTF-8", "ソフト.BIN", "\x83\x5C\x83t\x83g.BIN", "ソフト.BIN=932"},
        {"932, a folder", "ja_JP.UTF-8", "表示/a.txt", "\x95\x5C\x8E\xA6\\A.TXT", "A.TXT=932, a folder"},
        {"936", "zh_CN.UTF-8", "淺.txt", "\x9C\x5C.txt", "淺.txt=936"},
        {"949", "ko_KR.UTF-8", "한글.txt", "\xC7\xD1\xB1\xDB.txt", "한글.txt=949"},
        {"950", "zh_TW.UTF-8", "功夫.txt", "\xA5\x5C\xA4\xD2.txt", "功夫.txt=950"},
        {"1252", "de_DE.UTF-8", "Preis €.txt", "Preis \x80.txt", "Preis €.txt=1252"},
        {"850", "de_DE.UTF-8", "Ørsted.txt", "\x9Drsted.txt", "Ørsted.txt=850"},
        {"858", "de_DE.UTF-8", "Preis €.csv", "Preis \xD5.csv", "Preis €.csv=858"},
        {"437", "en_US.UTF-8", "Círculo π.txt", "C\xA1rculo \xE3.txt", "Círculo π.txt=437"},
        {"855", "sr_RS.UTF-8", "Ђак.txt", "\x81\xA0\xC6.txt", "Ђак.txt=855"},
        {"864", "ar_EG.UTF-8", "ﻛﺙﺍﺏ.txt", "\xE3\xAB\xC7\xA9.txt", "ﻛﺙﺍﺏ.txt=864"},
        {"1258", "vi_VN.UTF-8", "Đàn.txt", "\xD0\xE0n.txt", "Đàn.txt=1258"},
        {"861", "is_IS.UTF-8", "Þór.txt", "\x8D\xA2r.txt", "Þór.txt=861"},
        {"863", "fr_CA.UTF-8", "Âme.txt", "\x84me.txt", "Âme.txt=863"},
        {"865", "nb_NO.UTF-8", "Ærø ¤.txt", "\x92r\x9B \xAF.txt", "Ærø ¤.txt=865"},
        {"869", "el_GR.UTF-8", "Ωδή.txt", "\xD5\xDD\x9E.txt", "Ωδή.txt=869"},
    };
    for (const auto& row : cases) {
        for (const char* lang : {row.locale, "C"}) {
            const LocaleForTheRun locale(lang);
            const TemporaryDirectory drive;
            writeFile(drive / row.name, row.page);
            EXPECT_EQ(foundFor(drive, ".\\" + row.entry), row.copy) << row.page << " with LANG=" << lang;
        }
    }
}

// Where two pages read the entry as names that are there, the locale's
// page wins; where the locale says nothing, Windows-1252 does.
TEST(SourceFinder, WhereTwoPagesNameAFileTheLocalesWins)
{
    const TemporaryDirectory drive;
    writeFile(drive / "аб.bin", "1251");
    writeFile(drive / "àá.bin", "1252");
    const std::pair<const char*, std::string> cases[] = {{"ru_RU.UTF-8", "аб.bin=1251"}, {"C", "àá.bin=1252"}};
    for (const auto& [lang, copy] : cases) {
        const LocaleForTheRun locale(lang);
        EXPECT_EQ(foundFor(drive, ".\\\xE0\xE1.bin"), copy) << lang;
    }
}

// How the run may watch folders: as the kernel lets it, told of changes
// through io_uring or, with io_uring refused, by asking; with inotify refused
// (as a sandbox may), or with its limit of watches reached. Without watches
// nothing read of a folder is kept from one entry to the next.
enum class Watches { Allowed, AllowedWithoutIoUring, Refused, AtTheLimit };

// A drive-style log over a temporary folder standing for the drive.
class FindingRun : public ::testing::Test {
protected:
    FindingRun() { ::mkdir(outputHost().c_str(), 0755); }

    std::string outputHost() const { return dir / "Wrenfolded"; }
    RunTotals run(const std::string& drivePath, const std::vector<std::string>& entries, const std::string& output,
                  Watches watches = Watches::Allowed)
    {
        std::string log;
        for (const std::string& entry : entries)
            log += entryLine(drivePath) + "\\" + entry + "\r\n";
        writeFile(dir / "MATCH.LOG", log);
        const auto totalsOf = [&] {
            const auto result = parseAndCopy(driveText(dir / "MATCH.LOG"), driveText(output));
            if (!result.status.ok())
                ADD_FAILURE() << resultText(result, "the log", "the output directory");
            return result.totals;
        };
        if (watches == Watches::Allowed)
            return totalsOf();
        // The child's figures come back as its exit status: a few entries each.
        constexpr int cannotRefuse = 255;
        const child::Outcome outcome = child::runBody([&] {
            const bool refused = watches == Watches::AllowedWithoutIoUring ? child::refuseSystemCall(SYS_io_uring_setup)
                                 : watches == Watches::Refused             ? child::refuseSystemCall(SYS_inotify_init1)
                                                               : child::refuseSystemCall(SYS_inotify_add_watch, ENOSPC);
            if (!refused)
                return cannotRefuse;
            const RunTotals totals = totalsOf();
            return totals.linesParsed * 16 + totals.filesCopied;
        });
        EXPECT_NE(outcome.exitStatus, cannotRefuse) << "cannot filter system calls here";
        const int figures = outcome.exitStatus.value_or(0);
        return {figures / 16, figures % 16};
    }

    TemporaryDirectory dir;
};

struct FindingCase {
    const char* name;
    Files files;
    std::vector<std::string> entries;  // after ".\", as the log's bytes stand
    std::int32_t copied;
    std::string output;  // contentsOf the output directory
};

TEST_F(FindingRun, FindsWhatWindowsWouldFindAndNamesEachCopyAsTheEntryWritesIt)
{
    const std::string longCp1252 = std::string(100, '\x80');  // € in Windows-1252, Ç in code page 850
    std::string longCp850Name;
    for (int i = 0; i < 100; ++i)
        longCp850Name += "Ç";
    const FindingCase cases[] = {
        {"upper case over mixed case",
         {{"Game/Data/Track01.bin", "t"}},
         {"GAME\\DATA\\TRACK01.BIN"},
         1,
         "TRACK01.BIN=t"},
        {"lower case over upper case", {{"README.TXT", "r"}}, {"readme.txt"}, 1, "readme.txt=r"},
        {"as written wins over other case",
         {{"README.TXT", "upper"}, {"readme.txt", "lower"}},
         {"README.TXT"},
         1,
         "README.TXT=upper"},
        {"first in byte order of two that differ in case",
         {{"track.bin", "lower"}, {"Track.bin", "mixed"}},
         {"TRACK.BIN"},
         1,
         "TRACK.BIN=mixed"},
        {"a folder as written is used as written",
         {{"DATA/a.bin", "as written"}, {"Data/A.BIN", "other case"}},
         {"DATA\\A.BIN"},
         1,
         "A.BIN=as written"},
        {"a folder below one found before, and one beside it",
         {{"Game/Data/a.bin", "a"}, {"Game/Data/Sub/b.bin", "b"}, {"Game/Other/c.bin", "c"}},
         {"GAME\\DATA\\A.BIN", "GAME\\DATA\\SUB\\B.BIN", "GAME\\OTHER\\C.BIN", "GAME\\DATA\\SUB\\MISSING.BIN"},
         3,
         "A.BIN=a B.BIN=b C.BIN=c"},
        {"two entries that differ only in case make two copies",
         {{"ReadMe.txt", "r"}},
         {"README.TXT", "readme.txt"},
         2,
         "README.TXT=r readme.txt=r"},
        {"accented letters in upper case", {{"Música/canción.mp3", "c"}}, {"MÚSICA\\CANCIÓN.MP3"}, 1, "CANCIÓN.MP3=c"},
        {"Cyrillic in upper case", {{"Кино/фильм.avi", "f"}}, {"КИНО\\ФИЛЬМ.AVI"}, 1, "ФИЛЬМ.AVI=f"},
        {"Windows-1252 in upper case", {{"canción.mp3", "c"}}, {"CANCI\xD3N.MP3"}, 1, "CANCIÓN.MP3=c"},
        {"code page 850 in upper case", {{"canción.mp3", "c"}}, {"CANCI\xE0N.MP3"}, 1, "CANCIÓN.MP3=c"},
        {"every spelling exactly before any ignoring case",
         {{"canci\xD3n.mp3", "raw"}, {"CANCIÓN.MP3", "decoded"}},
         {"CANCI\xD3N.MP3"},
         1,
         "CANCIÓN.MP3=decoded"},
        {"bytes that are not UTF-8 compare by their ASCII letters",
         {{"caf\xE9.txt", "c"}},
         {"CAF\xE9.TXT", "CAF\xC9.TXT"},
         1,
         "CAF\xE9.TXT=c"},
        {"a name too long in Windows-1252 leaves code page 850 its turn",
         {{longCp850Name, "850"}},
         {longCp1252},
         1,
         longCp850Name + "=850"},
        {"a file where a folder should be leaves the next spelling its turn",
         {{"M\xDASICA", "a file"}, {"MÚSICA/A.MP3", "a"}},
         {"M\xDASICA\\A.MP3"},
         1,
         "A.MP3=a"},
        {"missing in every spelling and case",
         {{"Game/Track01.bin", "t"}},
         {"GAME\\TRACK02.BIN", "TRACK01.BIN"},
         0,
         ""},
    };
    for (const auto& row : cases) {
        const TemporaryDirectory drive;
        std::filesystem::remove_all(outputHost());
        ::mkdir(outputHost().c_str(), 0755);
        for (const auto& [path, content] : row.files)
            writeFile(drive / path, content);
        EXPECT_EQ(run(drive.path(), row.entries, outputHost()),
                  (RunTotals{static_cast<std::int32_t>(row.entries.size()), row.copied}))
            << row.name;
        EXPECT_EQ(folderContents(outputHost()), row.output) << row.name;
    }
}

TEST_F(FindingRun, FindsAFileTheRunItselfMadeInASourceFolder)
{
    const TemporaryDirectory drive;
    writeFile(drive / "Out/Seed.txt", "seed");
    writeFile(drive / "Elsewhere/NEW.TXT", "new");
    // The first entry has the run read the output folder, the second makes a
    // copy there, the third looks for that copy in the output folder.
    const std::vector<std::string> entries = {"OUT\\ABSENT.TXT", "ELSEWHERE\\NEW.TXT", "OUT\\new.txt"};
    EXPECT_EQ(run(drive.path(), entries, drive / "Out"), (RunTotals{3, 2}));
    EXPECT_EQ(folderContents(drive / "Out"), "NEW.TXT=new Seed.txt=seed new.txt=new");
}

struct ChangeCase {
    const char* name;
    Files files;                       // on the drive before the run
    std::vector<std::string> entries;  // the second one opens GATE.MP3
    Files made;                        // while the second entry's file is opened
    std::string output;                // contentsOf the output directory
};

class FindingRunWatching : public FindingRun, public ::testing::WithParamInterface<Watches> {};

// The first entry has the run read the folder; the second is found from
// what it read, and while its file is opened the drive changes; the third
// entry must see that change, however the run may watch folders.
TEST_P(FindingRunWatching, SeesWhatAnotherProcessChangesBetweenTwoEntries)
{
    const ChangeCase cases[] = {
        {"a new file in a folder read before",
         {{"Music/Old.mp3", "old"}, {"Music/GATE.MP3", "gate"}},
         {"MUSIC\\OLD.MP3", "MUSIC\\GATE.MP3", "MUSIC\\FRESH.MP3"},
         {{"Music/Fresh.mp3", "fresh"}},
         "FRESH.MP3=fresh GATE.MP3=gate OLD.MP3=old"},
        {"a new folder named as the entries write it",
         {{"Music/a.mp3", "a"}, {"Music/GATE.MP3", "gate"}, {"Music/x.mp3", "old folder"}},
         {"MUSIC\\A.MP3", "MUSIC\\GATE.MP3", "MUSIC\\X.MP3"},
         {{"MUSIC/x.mp3", "new folder"}},
         "A.MP3=a GATE.MP3=gate X.MP3=new folder"},
        // In the new folder the entry's bytes as they stand match a file only
        // ignoring case; read as Windows-1252 they name one exactly, which wins.
        {"a new folder named as the entries write it, for a later spelling",
         {{"Music/Old.mp3", "old"}, {"Music/GATE.MP3", "gate"}},
         {"MUSIC\\OLD.MP3", "MUSIC\\GATE.MP3", "MUSIC\\\xC9T\xC9.MP3"},
         {{"MUSIC/\xC9t\xC9.mp3", "as bytes"}, {"MUSIC/\xC3\x89T\xC3\x89.MP3", "as Windows-1252"}},
         "GATE.MP3=gate OLD.MP3=old \xC3\x89T\xC3\x89.MP3=as Windows-1252"},
    };
    for (const auto& row : cases) {
        const TemporaryDirectory drive;
        std::filesystem::remove_all(outputHost());
        ::mkdir(outputHost().c_str(), 0755);
        for (const auto& [path, content] : row.files)
            writeFile(drive / path, content);
        const OpenGate gate(drive / "Music/GATE.MP3", [&] {
            for (const auto& [path, content] : row.made)
                writeFile(drive / path, content);
        });
        if (gate.error() != 0)
            GTEST_SKIP() << "cannot hold a file's opening here: " << std::strerror(gate.error());
        EXPECT_EQ(run(drive.path(), row.entries, outputHost(), GetParam()), (RunTotals{3, 3})) << row.name;
        EXPECT_TRUE(gate.opened()) << row.name;
        EXPECT_EQ(folderContents(outputHost()), row.output) << row.name;
    }
}

std::string nameOf(Watches watches)
{
    switch (watches) {
    case Watches::Allowed:
        return "watched";
    case Watches::AllowedWithoutIoUring:
        return "watched_without_io_uring";
    case Watches::Refused:
        return "inotify_refused";
    case Watches::AtTheLimit:
        return "watches_at_the_limit";
    }
    return "";
}

INSTANTIATE_TEST_SUITE_P(InEveryWay, FindingRunWatching,
                         ::testing::Values(Watches::Allowed, Watches::AllowedWithoutIoUring, Watches::Refused,
                                           Watches::AtTheLimit),
                         [](const auto& info) { return nameOf(info.param); });

// The inotify watches this process holds, as the kernel counts them.
std::size_t watchesHeld()
{
    std::size_t watches = 0;
    for (const auto& descriptor : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code unreadable;
        if (std::filesystem::read_symlink(descriptor.path(), unreadable) != "anon_inode:inotify")
            continue;
        std::ifstream info("/proc/self/fdinfo/" + descriptor.path().filename().string());
        for (std::string line; std::getline(info, line);)
            watches += line.starts_with("inotify wd:");
    }
    return watches;
}

// A log that looks into ever more folders ignoring case holds the watches
// of those it keeps only, never more than the bound, however many it saw:
// here a log from another drive, whose files none of the folders hold.
TEST_F(FindingRun, WatchesHeldStayWithinTheirBoundOverThirtyThousandFolders)
{
    constexpr int folders = 30000;
    const MountedTmpfs drive;
    WRENFOLD_REQUIRE_MOUNTED(drive);
    std::vector<std::string> entries;
    for (int i = 0; i < folders; ++i) {
        const std::string number = std::to_string(i);
        ASSERT_EQ(::mkdir((drive.mountPoint() + "/Folder" + number).c_str(), 0755), 0);
        entries.push_back("FOLDER" + number + "\\ELSEWHERE.BIN");
    }
    std::atomic<bool> running = true;
    std::size_t mostHeld = 0;
    std::thread sampler([&] {
        while (running)
            mostHeld = std::max(mostHeld, watchesHeld());
    });
    const RunTotals totals = run(drive.mountPoint(), entries, outputHost());
    running = false;
    sampler.join();
    EXPECT_EQ(totals, (RunTotals{folders, 0}));
    EXPECT_GT(mostHeld, 0u) << "no watch was seen: nothing was sampled";
    EXPECT_LE(mostHeld, FolderWatch::mostWatches);
}

// Under a small limit of descriptors the run lets go of what it keeps to
// find entries faster, and finds them all: upper-case entries deep down,
// which hold the most folders.
TEST_F(FindingRun, UnderASmallDescriptorLimitEveryEntryIsStillFound)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizers' own descriptors, and the pipes their checks open, take part of so small a limit";
#endif
    constexpr int depth = 19;
    constexpr int files = 600;
    std::string folders;
    std::string spelled;
    for (int level = 1; level <= depth; ++level) {
        folders += "/Level" + std::to_string(level);
        spelled += "LEVEL" + std::to_string(level) + "\\";
    }
    std::vector<std::string> entries;
    for (int i = 0; i < files; ++i) {
        writeFile(dir / ("drive" + folders + "/file" + std::to_string(i) + ".bin"), std::to_string(i));
        entries.push_back(spelled + "FILE" + std::to_string(i) + ".BIN");
    }
    std::string log;
    for (const std::string& entry : entries)
        log += entryLine(dir / "drive") + "\\" + entry + "\r\n";
    writeFile(dir / "MATCH.LOG", log);
    for (const rlim_t limit : {16, 24, 32}) {
        std::filesystem::remove_all(outputHost());
        ::mkdir(outputHost().c_str(), 0755);
        const child::Outcome outcome = child::runBody([&] {
            // What the test process holds open is not the run's.
            ::close_range(3, ~0u, 0);
            const struct rlimit few = {limit, limit};
            if (::setrlimit(RLIMIT_NOFILE, &few) != 0)
                return 125;
            const auto result = parseAndCopy(driveText(dir / "MATCH.LOG"), driveText(outputHost()));
            if (result.status.ok() && result.totals == RunTotals{files, files})
                return 0;
            std::fprintf(stderr, "%s\n", resultText(result, "the log", "the output").c_str());
            return 1;
        });
        EXPECT_EQ(outcome.exitStatus, 0) << "ulimit -n " << limit;
    }
}

// The page that named a file is tried next after the locale's own: where
// it and a later page both read the next entry as a name that is there, it
// wins; where the locale's own page does too, the locale's wins still. A
// locale that names no language has no page of its own: the page that
// named a file wins over Windows-1252 there.
TEST_F(FindingRun, ThePageThatNamedAFileIsTriedAfterTheLocalesOwn)
{
    const struct {
        const char* lang;
        Files files;
        std::string output;
    } cases[] = {
        {"C", {{"рсX.bin", "866 only"}, {"аб.bin", "1251"}, {"рс.bin", "866"}}, "рс.bin=866 рсX.bin=866 only"},
        {"C", {{"рсX.bin", "866 only"}, {"àá.bin", "1252"}, {"рс.bin", "866"}}, "рс.bin=866 рсX.bin=866 only"},
        {"ru_RU.UTF-8",
         {{"àáX.bin", "1252 only"}, {"аб.bin", "1251"}, {"àá.bin", "1252"}},
         "àáX.bin=1252 only аб.bin=1251"},
    };
    for (const auto& row : cases) {
        const LocaleForTheRun locale(row.lang);
        const TemporaryDirectory drive;
        std::filesystem::remove_all(outputHost());
        ::mkdir(outputHost().c_str(), 0755);
        for (const auto& [path, content] : row.files)
            writeFile(drive / path, content);
        EXPECT_EQ(run(drive.path(), {"\xE0\xE1X.bin", "\xE0\xE1.bin"}, outputHost()), (RunTotals{2, 2})) << row.lang;
        EXPECT_EQ(folderContents(outputHost()), row.output) << row.lang;
    }
}

struct MountCase {
    const char* name;
    Files under;    // in the folder Music before anything is mounted on it
    Files mounted;  // on a tmpfs mounted over it: before the run, or while GATE.MP3 is opened
    bool mountedBefore;
    std::string output;
};

// A file system mounted over a folder found before, or unmounted from it,
// changes what the folder shows without any change in it that inotify could
// tell. The first entry has the run find Music ignoring case; while the
// second entry's file is opened the mount changes; the third must see it.
TEST_F(FindingRun, SeesAMountOverAFolderFoundBeforeAndAnUnmountFromIt)
{
    const MountCase cases[] = {
        {"a file system mounted over the folder",
         {{"Music/a.mp3", "under a"}, {"Music/GATE.MP3", "gate"}, {"Music/b.mp3", "under b"}},
         {{"b.mp3", "over b"}},
         false,
         "A.MP3=under a B.MP3=over b GATE.MP3=gate"},
        {"a file system unmounted lazily from the folder",
         {{"Music/b.mp3", "under b"}},
         {{"a.mp3", "mounted a"}, {"GATE.MP3", "gate"}, {"b.mp3", "mounted b"}},
         true,
         "A.MP3=mounted a B.MP3=under b GATE.MP3=gate"},
    };
    for (const auto& [row, watches] :
         {std::pair(cases[0], Watches::Allowed), std::pair(cases[1], Watches::Allowed),
          std::pair(cases[0], Watches::AllowedWithoutIoUring), std::pair(cases[1], Watches::AllowedWithoutIoUring)}) {
        SCOPED_TRACE(nameOf(watches));
        const TemporaryDirectory drive;
        std::filesystem::remove_all(outputHost());
        ::mkdir(outputHost().c_str(), 0755);
        for (const auto& [path, content] : row.under)
            writeFile(drive / path, content);
        ::mkdir((drive / "Music").c_str(), 0755);
        const std::string music = drive / "Music";
        std::optional<MountedTmpfs> over;
        const auto mountOverMusic = [&] {
            over.emplace(music, "1m");
            for (const auto& [path, content] : row.mounted)
                writeFile(music + "/" + path, content);
            return over->isMounted();
        };
        if (row.mountedBefore) {
            mountOverMusic();
            WRENFOLD_REQUIRE_MOUNTED(*over);
        }
        bool changed = false;
        {
            const OpenGate gate(music + "/GATE.MP3",
                                [&] { changed = row.mountedBefore ? over->unmount() : mountOverMusic(); });
            if (gate.error() != 0)
                GTEST_SKIP() << "cannot hold a file's opening here: " << std::strerror(gate.error());
            EXPECT_EQ(run(drive.path(), {"MUSIC\\A.MP3", "MUSIC\\GATE.MP3", "MUSIC\\B.MP3"}, outputHost(), watches),
                      (RunTotals{3, 3}))
                << row.name;
        }
        EXPECT_TRUE(changed) << row.name;
        EXPECT_EQ(folderContents(outputHost()), row.output) << row.name;
    }
}

struct DriveEntryCase {
    const char* name;
    std::string entry;  // after ".\\", as a Windows tool writes it
    std::string copy;   // name=content of the copy it makes; empty for none
};

// A log written on Windows at the root of a drive of that file system, read
// by its host path, so that its entries are relative to the drive's mount.
void expectCopiesFromDrive(FileSystemKind kind, const Files& files, const std::vector<DriveEntryCase>& cases)
{
    const MountedImage image(kind);
    WRENFOLD_REQUIRE_MOUNTED(image);
    for (const auto& [path, content] : files)
        writeFile(image.mountPoint() + "/" + path, content);
    std::string log = "Quorval Scrivelet\r\n";
    std::vector<std::string> copies;
    for (const auto& row : cases) {
        log += ".\\" + row.entry + "\r\n";
        if (!row.copy.empty())
            copies.push_back(row.copy);
    }
    writeFile(image.mountPoint() + "/MATCH.LOG", log);
    std::sort(copies.begin(), copies.end());
    std::string expected;
    for (const std::string& copy : copies)
        expected += (expected.empty() ? "" : " ") + copy;

    const TemporaryDirectory output;
    const auto result = parseAndCopy(image.mountPoint() + "/MATCH.LOG", output.path());
    ASSERT_TRUE(result.status.ok());
    EXPECT_EQ(result.totals,
              (RunTotals{static_cast<std::int32_t>(cases.size() + 1), static_cast<std::int32_t>(copies.size())}));
    EXPECT_EQ(folderContents(output.path()), expected);
    const std::string made = folderContents(output.path());
    for (const auto& row : cases) {
        if (!row.copy.empty()) {
            EXPECT_NE(made.find(row.copy), std::string::npos) << row.name;
        }
    }
}

// ntfs-3g keeps names case-sensitive and refuses bytes that are not UTF-8
// with EILSEQ.
TEST(FindingOnDrives, Ntfs)
{
    const Files files = {
        {"Game/Data/Track01.bin", "track 1"},
        {"Game/Data/track02.BIN", "track 2"},
        {"Música/Canción.mp3", "song"},
        {"Éxitos/Café.txt", "coffee"},
        {"README.TXT", "read me"},
        {"Dup.txt", "upper first"},
        {"dup.txt", "lower second"},
    };
    expectCopiesFromDrive(
        FileSystemKind::Ntfs, files,
        {
            {"upper case over mixed case", "GAME\\DATA\\TRACK01.BIN", "TRACK01.BIN=track 1"},
            {"folder and file in another mix of case", "game\\data\\Track02.bin", "Track02.bin=track 2"},
            {"Windows-1252", "M\xFAsica\\Canci\xF3n.mp3", "Canción.mp3=song"},
            {"code page 850", "\x90xitos\\Caf\x82.txt", "Café.txt=coffee"},
            {"Windows-1252 in upper case", "M\xDASICA\\CANCI\xD3N.MP3", "CANCIÓN.MP3=song"},
            {"lower case over upper case", "readme.txt", "readme.txt=read me"},
            {"the first in byte order of two differing in case", "DUP.TXT", "DUP.TXT=upper first"},
            {"missing", "GAME\\DATA\\TRACK99.BIN", ""},
        });
}

// mount.exfat-fuse matches letter case itself and refuses bytes that are not
// UTF-8 with EILSEQ.
TEST(FindingOnDrives, Exfat)
{
    const Files files = {{"Game/Track01.bin", "track 1"},
                         {"Música/canción.mp3", "song"},
                         {"Éxitos/Café.txt", "coffee"}};
    expectCopiesFromDrive(FileSystemKind::Exfat, files,
                          {
                              {"upper case over mixed case", "GAME\\TRACK01.BIN", "TRACK01.BIN=track 1"},
                              {"Windows-1252 in upper case", "M\xDASICA\\CANCI\xD3N.MP3", "CANCIÓN.MP3=song"},
                              {"code page 850 in upper case", "\x90XITOS\\CAF\x90.TXT", "CAFÉ.TXT=coffee"},
                              {"missing", "GAME\\TRACK02.BIN", ""},
                          });
}

}  // namespace
}  // namespace wrenfold
