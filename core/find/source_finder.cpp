#include "find/source_finder.h"

#include "host/host_path.h"
#include "host/inside_root.h"
#include "log/entry_rules.h"
#include "text/utf8.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

namespace wrenfold {

SourceFinder::SourceFinder(int root, std::string rootText) : root_(root), rootText_(std::move(rootText))
{
}

CopyResult SourceFinder::find(std::string_view line, Source& source)
{
    const std::string_view entry = entryPath(line);
    std::size_t spellingCount = 0;
    const auto addSpelling = [&](std::string_view path) {
        const std::string sourceText = rootText_ + std::string(path);
        // No host path holds a NUL byte, in any spelling.
        auto below = sourceBelowRoot(sourceText);
        if (!below)
            return;
        spellings_[spellingCount] = std::move(*below);
        fileNames_[spellingCount].assign(entryFileName(sourceText));
        ++spellingCount;
    };
    addSpelling(entry);
    if (!isValidUtf8(entry))
        for (const CodePage page : fallbackCodePages)
            if (const auto decoded = decoder_.toUtf8(entry, page))
                addSpelling(*decoded);

    for (const bool ignoringCase : {false, true}) {
        for (std::size_t spelling = 0; spelling < spellingCount; ++spelling) {
            FileDescriptor entryFound;
            const int error = openSpelling(spellings_[spelling], ignoringCase, O_PATH, false, entryFound);
            if (error != 0) {
                if (namesNothing(error))
                    continue;
                return failed("find the source", error);
            }
            source.fileName = fileNames_[spelling];
            const CopyResult opened = openFound(spellings_[spelling], ignoringCase, std::move(entryFound), source);
            if (opened.status != CopyStatus::SourceMissing)
                return opened;
        }
    }
    return {CopyStatus::SourceMissing};
}

int SourceFinder::openSpelling(const std::string& path, bool ignoringCase, int flags, bool followLast,
                               FileDescriptor& opened)
{
    if (ignoringCase)
        return matcher_.open(root_, path, flags, followLast, opened);
    return openInsideRoot(root_, path, flags, followLast, opened);
}

CopyResult SourceFinder::openFound(const std::string& path, bool ignoringCase, FileDescriptor entry, Source& source)
{
    if (::fstat(entry.get(), &source.entry) != 0)
        return failed("look at the source (fstat)", errno);
    FileDescriptor found = std::move(entry);
    struct stat status = source.entry;
    if (S_ISLNK(source.entry.st_mode)) {
        // A link to nothing names nothing, like a missing name.
        if (const int error = openSpelling(path, ignoringCase, O_PATH, true, found))
            return {namesNothing(error) ? CopyStatus::SourceMissing : CopyStatus::Failed, "follow the source's link",
                    error};
        if (::fstat(found.get(), &status) != 0)
            return failed("look at the source (fstat)", errno);
    }
    return files_.open(found.get(), status, source, [&](FileDescriptor& file) {
        return openSpelling(path, ignoringCase, O_RDONLY | O_NOCTTY | O_NONBLOCK, true, file);
    });
}

}  // namespace wrenfold
