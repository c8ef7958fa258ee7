/*
 * Turns a log line into host paths to try. search fills spellings_ and resets the cursor; next
 * walks that list twice, first handing out paths unchecked, then only those the matcher finds.
 * Call search once per line, then next until a place works or it returns nothing.
 */
#include "source_finder.h"

#include "entry_rules.h"
#include "host_path.h"

namespace wrenfold {
// rootHostLength_ is computed from rootText_, which must therefore stay declared before it; a root
// without a host path counts as length 0.
SourceFinder::SourceFinder(std::string rootText, std::optional<FolderIdentity> output)
    : rootText_(std::move(rootText)),
      rootHostLength_(hostPath(rootText_).value_or(std::string()).size()),
      output_(output)
{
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
            // With two spellings the cursor reaches 2, rewinds for the second pass, and at 2 again
            // ends the search.
            phase_ = phase_ == Phase::Exactly ? Phase::IgnoringCase : Phase::Done;
            spelling_ = 0;
            continue;
        }
        const std::string& sourceText = spellings_[spelling_++];
        hostPath_ = hostPath(sourceText).value_or(std::string());
        fileName_.assign(entryFileName(sourceText));
        if (phase_ == Phase::Exactly)
            return Source{hostPath_, fileName_};
        switch (matcher_.match(hostPath_, rootHostLength_)) {
        case LetterCaseMatcher::Outcome::Found:
            return Source{hostPath_, fileName_};
        case LetterCaseMatcher::Outcome::NamesNothing:
            break;
        case LetterCaseMatcher::Outcome::Failed:
            // Ends the loop, and later calls too, without trying the remaining spellings.
            phase_ = Phase::Done;
            break;
        }
    }
    return std::nullopt;
}

void SourceFinder::copiedIntoOutput()
{
    if (output_)
        matcher_.forget(output_->device, output_->inode);
}

}  // namespace wrenfold
