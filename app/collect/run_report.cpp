/*
 * Gathers what the run tells its observer and writes it to one stream. started keeps the facts for
 * the hints, notCopied feeds the tally and, when verbose, writes a line at once, and progressed
 * redraws the progress line. Once the run is over, endProgress must come before the message and
 * tellAfterTheMessage after it, which sums up from the tally, the totals and the kept start.
 */
#include "run_report.h"

#include "shown_text.h"

#include <cinttypes>
#include <new>
#include <utility>

namespace wrenfold::collect {
namespace {

std::string fileEntries(std::uint64_t count)
{
    return std::to_string(count) + (count == 1 ? " file entry" : " file entries");
}

}  // namespace

RunReport::RunReport(std::FILE* stream, bool verbose, std::string_view logPath)
    : stream_(stream), verbose_(verbose), logPath_(logPath), progress_(stream)
{
}

void RunReport::started(const RunStart& start)
{
    // A filled start_ is also the sign that the run began, which tellAfterTheMessage checks.
    start_ = StartSeen::of(start);
}

void RunReport::notCopied(const NotCopiedEntry& entry)
{
    // Counted before the verbose check, so the closing summary is right in both modes.
    tally_.count(entry.reason);
    if (!verbose_)
        return;
    // The names are escaped first, so that a line feed or escape sequence in an entry cannot break
    // up the report.
    const std::string shownEntry = shownText(entry.entry);
    const std::string shownLookedFor = shownText(entry.lookedFor);
    const std::string shownMissingFolder = shownText(entry.missingFolder);
    const std::string_view reason = wordsFor(entry.reason);
    // The reason is a view that need not end in a NUL, so it is printed with an explicit length,
    // which printf takes as an int.
    const int reasonLength = static_cast<int>(reason.size());
    // Otherwise the entry would be written on the end of the progress line.
    progress_.erase();
    // Whole formats rather than pieces, which the compiler would write into
    // its code as immediates, where checks of the binary's text take them
    // for misspelt words.
    if (shownLookedFor.empty())
        std::fprintf(stream_, "line %" PRIu64 ": .\\%s: %.*s\n", entry.lineNumber, shownEntry.c_str(), reasonLength,
                     reason.data());
    else if (shownMissingFolder.empty())
        std::fprintf(stream_, "line %" PRIu64 ": .\\%s: looked for at %s: %.*s\n", entry.lineNumber, shownEntry.c_str(),
                     shownLookedFor.c_str(), reasonLength, reason.data());
    else
        std::fprintf(stream_, "line %" PRIu64 ": .\\%s: looked for at %s: %.*s (no folder %s)\n", entry.lineNumber,
                     shownEntry.c_str(), shownLookedFor.c_str(), reasonLength, reason.data(),
                     shownMissingFolder.c_str());
}

bool RunReport::wantsWhereLookedFor() const
{
    // Matches notCopied, which reads lookedFor only when verbose.
    return verbose_;
}

void RunReport::progressed(const RunProgress& progress)
{
    progress_.show(progress);
}

void RunReport::tellAfterTheMessage(const RunTotals& totals) noexcept
{
    if (!start_)
        return;
    try {
        const std::uint64_t notCopied = tally_.total();
        // With 7 copied, 2 not found and 1 not a regular file, this is 10, and the short form
        // reads "3 of 10 file entries not copied, most often: not found". Had all 3 shared a
        // reason, a plain colon would lead to it.
        const std::uint64_t entries = static_cast<std::uint64_t>(totals.filesCopied) + notCopied;
        if (notCopied > 0 && verbose_)
            writeLine(tally_.countsText());
        else if (notCopied > 0)
            writeLine(std::to_string(notCopied) + " of " + fileEntries(entries) + " not copied" +
                      (tally_.of(tally_.mostCommon()) == notCopied ? ": " : ", most often: ") +
                      std::string(wordsFor(tally_.mostCommon())) + "; run with --verbose to list them");
        else if (entries == 0 && totals.linesParsed > 0)
            writeLine("no line of the log is a file entry, one that starts with .\\");
        else
            return;
        // Reached only when a summary line was written, so hints never stand alone.
        for (const std::string& cause : plainCauses(*start_, logPath_))
            writeLine("hint: " + cause);
    } catch (const std::bad_alloc&) {
        // A fixed text needs no memory for a string, and catching here keeps the noexcept promise.
        std::fputs("wrenfold-collect: not enough memory to tell which entries were not copied\n", stream_);
    }
}

void RunReport::writeLine(std::string line)
{
    // In one write, so that the line reaches a terminal or a pipe whole.
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stream_);
}

}  // namespace wrenfold::collect
