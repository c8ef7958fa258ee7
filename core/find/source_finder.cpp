#include "find/source_finder.h"

#include "host/host_path.h"
#include "log/entry_rules.h"
#include "text/code_page_order.h"
#include "text/utf8.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

namespace wrenfold {

SourceFinder::SourceFinder(DriveRoot& drive, std::string logPath, std::string outputDir)
    : drive_(drive),
      logPath_(std::move(logPath)),
      outputDir_(std::move(outputDir)),
      codePages_(codePagesToTry(userLocaleName())),
      matcher_(drive)
{
}

Status SourceFinder::find(std::string_view line, Source& source)
{
    const std::string_view entry = entryPath(line);
    std::size_t spellingCount = 0;
    const auto addSpelling = [&](std::string_view spelledLine) {
        // The log's rules on this spelling of the line, then where their texts lie here.
        const std::string sourcePath = entrySourcePath(logPath_, spelledLine);
        const std::string_view fileName = entryFileName(sourcePath);
        // No host path holds a NUL byte, in any spelling.
        if (assignHostEntry(sourcePath, outputDir_, entryTargetPath(outputDir_, fileName), spellings_[spellingCount]))
            ++spellingCount;
    };
    addSpelling(line);
    if (!isValidUtf8(entry))
        for (const CodePage page : codePages_)
            if (const auto decoded = decoder_.toUtf8(entry, page))
                addSpelling(decodedLine_.assign(".\\").append(*decoded));

    for (const bool ignoringCase : {false, true}) {
        for (std::size_t spelling = 0; spelling < spellingCount; ++spelling) {
            const HostEntry& onHost = spellings_[spelling];
            // Looking for it as written again would only fail.
            if (!ignoringCase && matcher_.knownMissingAsWritten(onHost.sourceBelowRoot))
                continue;
            Handle entryFound;
            const Status found = findSpelling(onHost.sourceBelowRoot, ignoringCase, false, entryFound);
            if (found.code() == Status::Code::NotFound)
                continue;
            if (!found.ok())
                return found;
            source.fileName = onHost.copyName;
            const Status opened = openFound(onHost.sourceBelowRoot, ignoringCase, std::move(entryFound), source);
            if (opened.code() != Status::Code::NotFound)
                return opened;
        }
    }
    return Status::fromErrno("find the source", ENOENT);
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
        return Status::failed("open the source", opened.errorNumber(), {}, opened.detail());
    source.status = found.status();
    return {};
}

}  // namespace wrenfold
