#include "source_finder.h"

#include "entry_rules.h"
#include "host_path.h"

#include <sys/stat.h>

#include <cstddef>

namespace wrenfold {
namespace {

// "", "." and ".." go to the file system as they are, never matched.
bool isMatched(std::string_view name)
{
    return !name.empty() && name != "." && name != "..";
}

}  // namespace

SourceFinder::SourceFinder(std::string rootText, const std::string& outputHostPath)
    : rootText_(std::move(rootText)), rootHostLength_(hostPath(rootText_).value_or(std::string()).size())
{
    struct stat output {};
    if (::stat(outputHostPath.c_str(), &output) == 0)
        output_.emplace(output.st_dev, output.st_ino);
}

void SourceFinder::search(std::string_view line)
{
    const std::string_view path = entryPath(line);
    spellingCount_ = 0;
    spelling_ = 0;
    // No host path holds a NUL byte, in any spelling.
    if (path.find('\0') != std::string_view::npos || rootText_.find('\0') != std::string::npos) {
        phase_ = Phase::Done;
        return;
    }
    phase_ = Phase::Exactly;
    spellings_[spellingCount_++].assign(rootText_).append(path);
    if (isValidUtf8(path))
        return;
    for (const CodePage page : fallbackCodePages)
        if (const auto decoded = decoder_.toUtf8(path, page))
            spellings_[spellingCount_++].assign(rootText_).append(*decoded);
}

std::optional<SourceFinder::Source> SourceFinder::next()
{
    while (phase_ != Phase::Done) {
        if (spelling_ == spellingCount_) {
            phase_ = phase_ == Phase::Exactly ? Phase::IgnoringCase : Phase::Done;
            spelling_ = 0;
            continue;
        }
        const std::string& sourceText = spellings_[spelling_++];
        hostPath_ = hostPath(sourceText).value_or(std::string());
        fileName_.assign(entryFileName(sourceText));
        if (phase_ == Phase::Exactly || findIgnoringCase())
            return Source{hostPath_, fileName_};
    }
    return std::nullopt;
}

void SourceFinder::copiedIntoOutput()
{
    if (output_)
        listings_.forget(output_->first, output_->second);
}

bool SourceFinder::findIgnoringCase()
{
    // The names below the root: a name that the root's text only begins is
    // the root's, as it is.
    const std::size_t rootSlash = hostPath_.find('/', rootHostLength_ == 0 ? 0 : rootHostLength_ - 1);
    if (rootSlash == std::string::npos)
        return false;
    components_.clear();
    for (std::size_t start = rootSlash + 1;;) {
        const std::size_t end = std::min(hostPath_.find('/', start), hostPath_.size());
        components_.emplace_back(start, end - start);
        if (end == hostPath_.size())
            break;
        start = end + 1;
    }
    const auto matched = [&](std::ptrdiff_t at) {
        return isMatched(std::string_view(hostPath_).substr(components_[at].first, components_[at].second));
    };
    const auto count = static_cast<std::ptrdiff_t>(components_.size());

    // From the deepest folder that exists as written, each name is looked
    // up in its folder, which the name before it found.
    std::ptrdiff_t at = count - 1;
    while (at >= 0 && !matched(at))
        --at;
    bool climbing = true;
    while (at >= 0) {
        const auto [offset, length] = components_[at];
        folder_.assign(hostPath_, 0, offset);
        if (folder_.empty())
            folder_.assign(1, '.');
        const auto lookup = listings_.find(folder_, std::string_view(hostPath_).substr(offset, length));
        switch (lookup.outcome) {
        case FolderListings::Outcome::Found:
            hostPath_.replace(offset, length, lookup.name);
            for (std::ptrdiff_t later = at + 1; later < count; ++later)
                components_[later].first = components_[later].first + lookup.name.size() - length;
            climbing = false;
            do
                ++at;
            while (at < count && !matched(at));
            if (at == count)
                return true;
            break;
        case FolderListings::Outcome::FolderMissing:
            if (!climbing)
                return false;
            do
                --at;
            while (at >= 0 && !matched(at));
            break;
        case FolderListings::Outcome::NoSuchName:
            return false;
        case FolderListings::Outcome::Failed:
            phase_ = Phase::Done;
            return false;
        }
    }
    return false;
}

}  // namespace wrenfold
