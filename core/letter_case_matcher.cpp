/*
 * Matches a path's names against folder listings in one of two ways. match cuts the path into
 * components and first tries matchInFoundFolder, which reuses a folder found earlier for the same
 * spelling. When that gives nothing, matchFolderByFolder climbs to a folder that exists and comes
 * down again, correcting one name at a time. Both rely on components_ and spelledFolder_ as match
 * has just set them.
 */
#include "letter_case_matcher.h"

#include <algorithm>

namespace wrenfold {
namespace {

bool isMatched(std::string_view name)
{
    return !name.empty() && name != "." && name != "..";
}

// As many as there are listings kept.
constexpr std::size_t maxFoundFolders = 32;

}  // namespace

LetterCaseMatcher::Outcome LetterCaseMatcher::match(std::string& path, std::size_t rootLength)
{
    // With the root "/mnt/x/" the search starts at its last byte, index 6, so the first component
    // begins at 7; a root that ends inside a name leaves the whole of that name out.
    const std::size_t rootSlash = path.find('/', rootLength == 0 ? 0 : rootLength - 1);
    if (rootSlash == std::string::npos)
        return Outcome::NamesNothing;
    components_.clear();
    for (std::size_t start = rootSlash + 1;;) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        components_.emplace_back(start, end - start);
        if (end == path.size())
            break;
        start = end + 1;
    }
    auto last = static_cast<std::ptrdiff_t>(components_.size()) - 1;
    // Trailing "", "." and ".." are passed over: for "/a/b/." the name to find is "b", and the
    // "/." stays behind it.
    while (last >= 0 && !isMatched(component(path, last)))
        --last;
    if (last < 0)
        return Outcome::NamesNothing;
    spelledFolder_.assign(path, 0, components_[last].first);
    if (const auto outcome = matchInFoundFolder(path, static_cast<std::size_t>(last)))
        return *outcome;
    return matchFolderByFolder(path, last);
}

std::optional<LetterCaseMatcher::Outcome> LetterCaseMatcher::matchInFoundFolder(std::string& path, std::size_t last)
{
    const auto kept = std::find_if(foundFolders_.begin(), foundFolders_.end(),
                                   [&](const FoundFolder& folder) { return folder.spelled == spelledFolder_; });
    if (kept == foundFolders_.end())
        return std::nullopt;
    // A change in any of these folders could make another name the match, so the entry is dropped
    // and the path is matched afresh.
    for (const std::string& decider : kept->decidedIn) {
        if (!listings_.isUnchanged(decider)) {
            foundFolders_.erase(kept);
            return std::nullopt;
        }
    }
    kept->lastUse = ++uses_;
    folder_ = kept->found;
    const auto [offset, length] = components_[last];
    const auto lookup = listings_.find(folder_, component(path, last));
    switch (lookup.outcome) {
    case FolderListings::Outcome::Found:
        folder_.append(lookup.name);
        path.replace(0, offset + length, folder_);
        return Outcome::Found;
    case FolderListings::Outcome::FolderMissing:
        foundFolders_.erase(kept);
        return std::nullopt;
    case FolderListings::Outcome::NoSuchName:
        return Outcome::NamesNothing;
    case FolderListings::Outcome::Failed:
        return Outcome::Failed;
    }
    return Outcome::Failed;
}

LetterCaseMatcher::Outcome LetterCaseMatcher::matchFolderByFolder(std::string& path, std::ptrdiff_t last)
{
    decidedIn_.clear();
    std::ptrdiff_t at = last;
    // Up while a folder does not exist as written, then down name by name.
    bool climbing = true;
    // Take "/A/B/c" for a file at "/a/b/c": "/A/B/" and "/A/" are missing, "/" gives "a", then
    // "/a/" gives "b" and "/a/b/" gives "c".
    while (at >= 0) {
        const auto [offset, length] = components_[at];
        folder_.assign(path, 0, offset);
        if (folder_.empty())
            folder_.assign(1, '.');
        const auto lookup = listings_.find(folder_, component(path, at));
        switch (lookup.outcome) {
        case FolderListings::Outcome::Found:
            if (at == last) {
                if (!decidedIn_.empty())
                    rememberFoundFolder();
                path.replace(offset, length, lookup.name);
                return Outcome::Found;
            }
            decidedIn_.push_back(folder_);
            path.replace(offset, length, lookup.name);
            // The found name may differ in byte length: a 5-byte name replaced by a 6-byte one
            // moves each later offset up by 1.
            for (std::ptrdiff_t later = at + 1; later <= last; ++later)
                components_[later].first = components_[later].first + lookup.name.size() - length;
            climbing = false;
            do
                ++at;
            while (!isMatched(component(path, at)));
            break;
        case FolderListings::Outcome::FolderMissing:
            // Climbing again after a name was corrected could repeat the same steps without end.
            if (!climbing)
                return Outcome::NamesNothing;
            do
                --at;
            while (at >= 0 && !isMatched(component(path, at)));
            break;
        case FolderListings::Outcome::NoSuchName:
            return Outcome::NamesNothing;
        case FolderListings::Outcome::Failed:
            return Outcome::Failed;
        }
    }
    return Outcome::NamesNothing;
}

void LetterCaseMatcher::rememberFoundFolder()
{
    // At 32 entries the one with the lowest lastUse makes room. No spelling is kept twice, as
    // matching folder by folder starts only when none is kept or the old one was erased.
    if (foundFolders_.size() >= maxFoundFolders)
        foundFolders_.erase(
            std::min_element(foundFolders_.begin(), foundFolders_.end(),
                             [](const FoundFolder& a, const FoundFolder& b) { return a.lastUse < b.lastUse; }));
    foundFolders_.push_back({spelledFolder_, folder_, decidedIn_, ++uses_});
}

std::string_view LetterCaseMatcher::component(const std::string& path, std::size_t at) const
{
    return std::string_view(path).substr(components_[at].first, components_[at].second);
}

}  // namespace wrenfold
