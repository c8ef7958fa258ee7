#include "source_finder.h"

#include "entry_rules.h"
#include "host_path.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstddef>

namespace wrenfold {
namespace {

// "", "." and ".." go to the file system as they are, never matched.
bool isMatched(std::string_view name)
{
    return !name.empty() && name != "." && name != "..";
}

// As many folders found ignoring letter case as the listings kept.
constexpr std::size_t maxFoundFolders = 32;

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
    auto last = static_cast<std::ptrdiff_t>(components_.size()) - 1;
    while (last >= 0 && !isMatched(component(last)))
        --last;
    if (last < 0)
        return false;
    spelledFolder_.assign(hostPath_, 0, components_[last].first);
    if (const auto found = findInFoundFolder(static_cast<std::size_t>(last)))
        return *found;
    return findFolderByFolder(last);
}

std::optional<bool> SourceFinder::findInFoundFolder(std::size_t last)
{
    const auto [offset, length] = components_[last];
    const auto kept = std::find_if(foundFolders_.begin(), foundFolders_.end(),
                                   [&](const FoundFolder& folder) { return folder.spelled == spelledFolder_; });
    if (kept == foundFolders_.end())
        return std::nullopt;
    for (const std::string& decider : kept->decidedIn) {
        if (!listings_.isUnchanged(decider)) {
            foundFolders_.erase(kept);
            return std::nullopt;
        }
    }
    kept->lastUse = ++uses_;
    folder_ = kept->found;
    const auto lookup = listings_.find(folder_, component(last));
    switch (lookup.outcome) {
    case FolderListings::Outcome::Found:
        folder_.append(lookup.name);
        hostPath_.replace(0, offset + length, folder_);
        return true;
    case FolderListings::Outcome::FolderMissing:
        foundFolders_.erase(kept);
        return std::nullopt;
    case FolderListings::Outcome::NoSuchName:
        return false;
    case FolderListings::Outcome::Failed:
        phase_ = Phase::Done;
        return false;
    }
    return false;
}

bool SourceFinder::findFolderByFolder(std::ptrdiff_t last)
{
    decidedIn_.clear();
    std::ptrdiff_t at = last;
    bool climbing = true;
    while (at >= 0) {
        const auto [offset, length] = components_[at];
        folder_.assign(hostPath_, 0, offset);
        if (folder_.empty())
            folder_.assign(1, '.');
        const auto lookup = listings_.find(folder_, component(at));
        switch (lookup.outcome) {
        case FolderListings::Outcome::Found:
            if (at == last) {
                if (!decidedIn_.empty())
                    rememberFoundFolder();
                hostPath_.replace(offset, length, lookup.name);
                return true;
            }
            decidedIn_.push_back(folder_);
            hostPath_.replace(offset, length, lookup.name);
            for (std::ptrdiff_t later = at + 1; later <= last; ++later)
                components_[later].first = components_[later].first + lookup.name.size() - length;
            climbing = false;
            do
                ++at;
            while (!isMatched(component(at)));
            break;
        case FolderListings::Outcome::FolderMissing:
            if (!climbing)
                return false;
            do
                --at;
            while (at >= 0 && !isMatched(component(at)));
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

void SourceFinder::rememberFoundFolder()
{
    if (foundFolders_.size() >= maxFoundFolders)
        foundFolders_.erase(
            std::min_element(foundFolders_.begin(), foundFolders_.end(),
                             [](const FoundFolder& a, const FoundFolder& b) { return a.lastUse < b.lastUse; }));
    foundFolders_.push_back({spelledFolder_, folder_, decidedIn_, ++uses_});
}

std::string_view SourceFinder::component(std::size_t at) const
{
    return std::string_view(hostPath_).substr(components_[at].first, components_[at].second);
}

}  // namespace wrenfold
