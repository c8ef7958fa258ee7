#include "find/source_finder.h"

#include "host/descriptor_folder.h"
#include "host/host_path.h"
#include "host/path_names.h"
#include "log/entry_rules.h"
#include "text/code_page_order.h"
#include "text/utf8.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

namespace wrenfold {

SourceFinder::SourceFinder(DriveRoot& drive, std::string logPath, std::string outputDir)
    : drive_(drive), logPath_(std::move(logPath)), outputDir_(std::move(outputDir)), matcher_(drive)
{
    const std::string locale = userLocaleName();
    codePages_ = codePagesToTry(locale);
    localePages_ = localePageCount(locale);
}

namespace {

bool isSeparator(char byte)
{
    return byte == '\\' || byte == '/';
}

bool isAscii(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), [](char byte) { return static_cast<unsigned char>(byte) < 0x80; });
}

// Where the entry's names start to read differently from page to page: at
// the first name that holds a byte outside ASCII, which every page reads as
// ASCII up to there. The entry's length when it holds none.
std::size_t firstDifferingName(std::string_view entry)
{
    std::size_t nameStart = 0;
    for (std::size_t at = 0; at < entry.size(); ++at) {
        if (isSeparator(entry[at]))
            nameStart = at + 1;
        else if (static_cast<unsigned char>(entry[at]) >= 0x80)
            return nameStart;
    }
    return entry.size();
}

// True when a "." or ".." name, after which the names before no longer lead
// to the names after, is among the names of text as its bytes stand.
bool holdsDotNames(std::string_view text)
{
    std::size_t nameStart = 0;
    for (std::size_t at = 0; at <= text.size(); ++at) {
        if (at < text.size() && !isSeparator(text[at]))
            continue;
        const std::string_view name = text.substr(nameStart, at - nameStart);
        if (name == "." || name == "..")
            return true;
        nameStart = at + 1;
    }
    return false;
}

}  // namespace

Status SourceFinder::find(std::string_view line, Source& source)
{
    matcher_.lookForChanges();
    spellingCount_ = 0;
    Status ended;
    // As written first, each spelling made only once the ones before it name nothing.
    if (addSpelling(line, std::nullopt) && triedToTheEnd(0, false, source, ended))
        return ended;
    const std::string_view entry = entryPath(line);
    if (!isValidUtf8(entry)) {
        const PagesToTry pages = pagesToTry(entry);
        const auto tryPage = [&](CodePage page) {
            return pages.mayNameAFile(page) && addDecodedSpelling(entry, page) &&
                   triedToTheEnd(spellingCount_ - 1, false, source, ended);
        };
        // The locale's own pages, then the page that named a file last, then the rest.
        const auto localeEnd = codePages_.begin() + static_cast<std::ptrdiff_t>(localePages_);
        const bool lastIsTheLocales = lastPage_ && std::find(codePages_.begin(), localeEnd, *lastPage_) != localeEnd;
        for (std::size_t index = 0; index < codePageCount; ++index) {
            if (index == localePages_ && lastPage_ && !lastIsTheLocales && tryPage(*lastPage_))
                return ended;
            const CodePage page = codePages_[index];
            if ((index < localePages_ || page != lastPage_) && tryPage(page))
                return ended;
        }
    }
    for (std::size_t index = 0; index < spellingCount_; ++index)
        if (triedToTheEnd(index, true, source, ended))
            return ended;
    return Status::fromErrno("find the source", ENOENT);
}

bool SourceFinder::triedToTheEnd(std::size_t index, bool ignoringCase, Source& source, Status& ended)
{
    const Spelling& spelling = spellings_[index];
    // Looking for it so would only fail.
    if (spelling.known == LetterCaseMatcher::Known::Missing ||
        (!ignoringCase && spelling.known == LetterCaseMatcher::Known::MissingAsWritten))
        return false;
    const HostEntry& onHost = spelling.onHost;
    Handle entryFound;
    const Status found = findSpelling(onHost.sourceBelowRoot, ignoringCase, false, entryFound);
    if (found.code() == Status::Code::NotFound)
        return false;
    if (!found.ok()) {
        ended = found;
        return true;
    }
    source.fileName = onHost.copyName;
    const Status opened = openFound(onHost.sourceBelowRoot, ignoringCase, std::move(entryFound), source);
    if (opened.code() == Status::Code::NotFound)
        return false;
    if (spelling.page)
        lastPage_ = spelling.page;
    foundSpelling_ = index;
    ended = opened;
    return true;
}

bool SourceFinder::addSpelling(std::string_view spelledLine, std::optional<CodePage> page)
{
    // The log's rules on this spelling of the line, then where their texts lie here.
    const std::string sourcePath = entrySourcePath(logPath_, spelledLine);
    const std::string_view fileName = entryFileName(sourcePath);
    Spelling& spelling = spellings_[spellingCount_];
    // No host path holds a NUL byte, in any spelling.
    if (!assignHostEntry(sourcePath, outputDir_, entryTargetPath(outputDir_, fileName), spelling.onHost))
        return false;
    for (std::size_t earlier = 0; earlier < spellingCount_; ++earlier)
        if (spellings_[earlier].onHost.sourceBelowRoot == spelling.onHost.sourceBelowRoot &&
            spellings_[earlier].onHost.copyName == spelling.onHost.copyName)
            return false;
    spelling.page = page;
    spelling.known = matcher_.knownPath(spelling.onHost.sourceBelowRoot);
    ++spellingCount_;
    return true;
}

bool SourceFinder::addDecodedSpelling(std::string_view entry, CodePage page)
{
    const auto decoded = decoder_.toUtf8(entry, page);
    return decoded && addSpelling(decodedLine_.assign(fileEntryPrefix).append(*decoded), page);
}

// Each page reads the entry's names the same up to the first that holds a
// byte outside ASCII. Where what is kept of the folder they lead to shows
// that no name there reads as a page reads that one, in any letter case,
// that page's spelling names nothing and is not even made: for most pages
// at once where no name there has its shape.
SourceFinder::PagesToTry SourceFinder::pagesToTry(std::string_view entry)
{
    PagesToTry pages(*this);
    const std::size_t differing = firstDifferingName(entry);
    pages.rest_ = entry.substr(differing);
    if (!isAscii(logDriveRoot(logPath_)) || holdsDotNames(pages.rest_))
        return pages;
    const auto below =
        sourceBelowRoot(entrySourcePath(logPath_, std::string(fileEntryPrefix).append(entry.substr(0, differing))));
    if (!below)
        return pages;
    pages.folders_ = *below;
    pages.passesOver_ = true;
    // No spelling can name anything in a folder that is not there.
    if (!pages.folders_.empty() && matcher_.knownPath(pages.folders_) == LetterCaseMatcher::Known::Missing) {
        pages.none_ = true;
        return pages;
    }
    for (const HighBytes reading : {HighBytes::OneByteEach, HighBytes::ShiftJisPairs, HighBytes::LeadBytePairs}) {
        shapeOfFirstName(pages.rest_, reading, shape_);
        pages.shapeThere_[static_cast<std::size_t>(reading)] = matcher_.mayHoldShape(pages.folders_, shape_);
    }
    return pages;
}

bool SourceFinder::PagesToTry::mayNameAFile(CodePage page) const
{
    if (none_)
        return false;
    if (!passesOver_)
        return true;
    if (!shapeThere_[static_cast<std::size_t>(highBytesOf(page))])
        return false;
    const auto form = finder_.decoder_.firstNameForm(rest_, page);
    return form && finder_.matcher_.mayHoldForm(folders_, *form);
}

bool SourceFinder::placeAhead(std::string_view line, PlaceAhead& place)
{
    std::string_view spelled = line;
    // Read as the page that named a file last, as this entry most likely is.
    if (lastPage_ && !isValidUtf8(entryPath(line))) {
        const auto decoded = decoder_.toUtf8(entryPath(line), *lastPage_);
        if (decoded)
            spelled = decodedLine_.assign(fileEntryPrefix).append(*decoded);
    }
    const std::string sourcePath = entrySourcePath(logPath_, spelled);
    if (!assignHostEntry(sourcePath, outputDir_, entryTargetPath(outputDir_, entryFileName(sourcePath)), ahead_) ||
        ahead_.sourceBelowRoot.empty())
        return false;
    place.copyName = ahead_.copyName;
    switch (matcher_.knownPath(ahead_.sourceBelowRoot)) {
    case LetterCaseMatcher::Known::Missing:
        return false;
    case LetterCaseMatcher::Known::MissingAsWritten:
        return matcher_.knownPlace(ahead_.sourceBelowRoot, place.belowRoot);
    case LetterCaseMatcher::Known::Unknown:
        break;
    }
    place.belowRoot = ahead_.sourceBelowRoot;
    return true;
}

SourceFinder::LookedFor SourceFinder::lookedFor(bool found)
{
    if (driveRoot_.empty())
        driveRoot_ = DescriptorFolder::placeOf(drive_.fd());
    const auto onHost = [&](std::string_view below) {
        std::string path = driveRoot_;
        if (!path.ends_with('/'))
            path += '/';
        path += below;
        return path;
    };
    LookedFor looked;
    if (spellingCount_ == 0)
        return looked;
    if (found) {
        looked.path = onHost(spellings_[foundSpelling_].onHost.sourceBelowRoot);
        return looked;
    }
    // The spelling whose folders are there the furthest, in any letter case.
    std::size_t furthest = 0;
    std::size_t furthestNames = 0;
    std::string missing;
    for (std::size_t index = 0; index < spellingCount_; ++index) {
        const std::string& path = spellings_[index].onHost.sourceBelowRoot;
        std::size_t names = 0;
        std::string_view rest = splitLastName(path).folders;
        std::string_view missingHere;
        const std::string_view folders = rest;
        for (std::string_view name = takeName(rest); !name.empty(); name = takeName(rest)) {
            const std::string_view prefix = folders.substr(0, folders.size() - rest.size());
            Handle folder;
            matcher_.lookForChanges();
            if (!drive_.find(prefix, true, folder).ok() && !matcher_.find(prefix, true, folder).ok()) {
                missingHere = prefix;
                break;
            }
            ++names;
        }
        if (index == 0 || names > furthestNames) {
            furthest = index;
            furthestNames = names;
            missing = missingHere;
        }
    }
    const std::string& path = spellings_[furthest].onHost.sourceBelowRoot;
    looked.path = onHost(path);
    if (!missing.empty())
        looked.missingFolder = onHost(missing);
    return looked;
}

bool SourceFinder::ledOutOfTheDrive()
{
    for (std::size_t index = 0; index < spellingCount_; ++index) {
        // A name missing from a kept listing, on a way of kept folders, is no link.
        const std::string& path = spellings_[index].onHost.sourceBelowRoot;
        if (matcher_.knownPath(path) != LetterCaseMatcher::Known::Missing && drive_.leadsOutOfTheDrive(path))
            return true;
    }
    return false;
}

Status SourceFinder::findSpelling(const std::string& path, bool ignoringCase, bool followLast, Handle& found)
{
    if (ignoringCase)
        return matcher_.find(path, followLast, found);
    return drive_.find(path, followLast, found);
}

Status SourceFinder::openFound(const std::string& path, bool ignoringCase, Handle entry, Source& source)
{
    source.entry = entry.status();
    Handle found = std::move(entry);
    if (S_ISLNK(source.entry.st_mode)) {
        // A link to nothing names nothing, like a missing name.
        if (const Status followed = findSpelling(path, ignoringCase, true, found); !followed.ok())
            return followed;
    }
    // Without waiting, should another process hold a lease on it.
    if (const Status opened = found.reopen(O_RDONLY | O_NONBLOCK, source.file); !opened.ok())
        return opened.code() == Status::Code::Failed
                   ? Status::failed("open the source", opened.errorNumber(), {}, opened.detail())
                   : Status::refused(opened.code(), "open the source", opened.detail());
    source.status = found.status();
    return {};
}

}  // namespace wrenfold
