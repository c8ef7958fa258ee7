/*
 * Turns a row into lines of the table. What this machine cannot measure is sorted out first; each
 * remaining side becomes a contender with its own output directory, fastestRuns times them in
 * turns, and each comparison then picks its two sides' times by index. An exception while timing
 * becomes the text of failed lines, except Interrupted, which passes through to the caller. The
 * contenders hold references into the Bench and the Row, so both must stay alive and unmoved until
 * the timing ends.
 */
#include "measured_row.h"

#include "formatted.h"
#include "interruption.h"
#include "mount_churn.h"

#include <fcntl.h>
#include <unistd.h>

#include <memory>
#include <stdexcept>
#include <system_error>

namespace wrenfold::bench {

namespace fs = std::filesystem;

namespace {

// Writes back what is dirty on directory's file system, so that writeback
// started by one run does not slow down the next.
void writeBack(const fs::path& directory)
{
    const int opened = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const bool written = opened >= 0 && ::syncfs(opened) == 0;
    // Kept before close, which may set errno itself and hide why the open or the syncfs failed.
    const int error = errno;
    if (opened >= 0)
        ::close(opened);
    if (!written)
        throw std::system_error(error, std::generic_category(), "cannot write back " + directory.string());
}

// Why this machine cannot run the side, or nothing.
std::optional<std::string> whyNot(Side side)
{
    if (side == Side::RunRefusingIoUring && !kernelOffersIoUring())
        return "the kernel offers no io_uring to refuse";
    if (side == Side::RunUnderMountChurn && ::geteuid() != 0)
        return "mount churn needs root";
    return std::nullopt;
}

// Why this machine cannot measure any of the row, or nothing.
std::optional<std::string> whyNot(const Bench& bench, const Row& row)
{
    // Scratch is ruled out first because bench.drives holds only the FUSE drives, and at() would
    // throw for it.
    for (const Drive drive : {row.source, row.output}) {
        if (drive != Drive::Scratch && !bench.drives.at(drive)->isMounted())
            return bench.drives.at(drive)->name() + ": " + bench.drives.at(drive)->skipReason();
    }
    if (row.cache == Cache::Cold && !canDropCaches())
        return "the caches cannot be dropped here (needs root)";
    return std::nullopt;
}

std::string mebibytesText(long kibibytes)
{
    return formatted("%.1f MiB", static_cast<double>(kibibytes) / 1024);
}

// The run's churn, from its prepare to the end of its run.
using ChurnSlot = std::shared_ptr<std::unique_ptr<MountChurn>>;

Contender contenderFor(const Bench& bench, const Row& row, const Entrant& entrant, const Output& output)
{
    // With EarlierCopies nothing is emptied: the untimed first round finds the directory as the
    // row before left it, empty, and fills it, so each timed round finds this side's own copies.
    const Start start = entrant.start.value_or(row.start);
    // Shared because prepare starts the churn and run ends it, and because std::function needs
    // copyable lambdas, which one holding a bare unique_ptr is not.
    const ChurnSlot churn = std::make_shared<std::unique_ptr<MountChurn>>();
    Contender contender;
    contender.name = entrant.name.empty() ? nameOf(entrant.side) : entrant.name;
    contender.prepare = [&bench, &row, &entrant, &output, start, churn] {
        if (start != Start::EarlierCopies)
            emptyDirectory(output.directory);
        if (start == Start::OtherBytes)
            writeOtherBytes(entrant.files, output.directory);
        // Comes after the directory is filled, so that those writes are not charged to the run,
        // and before the caches are dropped, since the kernel drops only clean pages.
        writeBack(output.directory);
        bench.scratch.settle();
        if (row.cache == Cache::Cold) {
            for (const Drive drive : {row.source, row.output}) {
                if (drive != Drive::Scratch)
                    bench.drives.at(drive)->remount();
            }
            dropCaches();
        }
        // Started last, so that the churn does not run during the remounts and the cache drop
        // above.
        if (entrant.side == Side::RunUnderMountChurn)
            *churn = std::make_unique<MountChurn>(bench.churnFolder);
    };
    contender.run = [&entrant, &output, churn] {
        if (!*churn)
            return runSide(entrant.side, entrant.files, output);
        // The count is read before the run so that requireChurnedSince can tell whether the mounts
        // really changed during it.
        const std::uint64_t before = (*churn)->rounds();
        const double seconds = runSide(entrant.side, entrant.files, output);
        (*churn)->requireChurnedSince(before);
        // Ends the churn before the check and before the next contender's turn, which must not be
        // slowed by it.
        churn->reset();
        return seconds;
    };
    // The read loop copies nothing, and checks what it counted itself.
    contender.check = [&entrant, &output] {
        if (entrant.side != Side::ReadLoop)
            checkCopies(entrant.files, output.directory);
    };
    return contender;
}

// The peak beside the run's figure, where one was measured for its files.
std::string peakNote(const Bench& bench, const Entrant& entrant)
{
    // Looked up by address: the entrant must refer to the very ListedFiles the peak was measured
    // for, as an equal copy finds nothing.
    const auto peak = bench.peakKiB.find(&entrant.files);
    if (entrant.side != Side::Run || peak == bench.peakKiB.end())
        return "";
    return ", peak " + mebibytesText(peak->second);
}

// times is indexed like row.sides, not like the contenders.
ResultRow compared(const Bench& bench, const Row& row, const Comparison& comparison, const std::vector<Timed>& times)
{
    const std::string& measurement = comparison.measurement.empty() ? row.measurement : comparison.measurement;
    const Timed& ours = times.at(comparison.ours);
    const Timed& peer = times.at(comparison.peer);
    const Entrant& oursEntrant = row.sides.at(comparison.ours);
    if (comparison.figure == Figure::Time) {
        ResultRow line = timeRow(measurement, ours, peer, comparison.target);
        line.ours += peakNote(bench, oursEntrant);
        for (const std::size_t beside : comparison.shownBeside)
            line.peer += formatted("; %s %.3f s", times.at(beside).name.c_str(), times.at(beside).seconds) +
                         peakNote(bench, row.sides.at(beside));
        return line;
    }
    // Both rates are worked out from our side's byte count, so the peer has to run over the same
    // amount.
    const std::uint64_t bytes =
        comparison.figure == Figure::CopyRate ? oursEntrant.files.fileBytes : oursEntrant.files.logBytes;
    // A rate always has a target.
    ResultRow line = rateRow(measurement, bytes, ours, peer, comparison.target.value());
    if (comparison.leastGigabytesPerSecond) {
        line.target.insert(0, formatted(">= %.2f GB/s, ", *comparison.leastGigabytesPerSecond));
        // A line without a verdict counts as met here, so the least rate alone decides; one that
        // already missed its ratio stays missed.
        line.met =
            line.met.value_or(true) && gigabytesPerSecond(bytes, ours.seconds) >= *comparison.leastGigabytesPerSecond;
    }
    return line;
}

}  // namespace

std::vector<ResultRow> measureRow(const Bench& bench, const Row& row)
{
    std::vector<ResultRow> lines;
    const auto measurementOf = [&row](const Comparison& comparison) {
        return comparison.measurement.empty() ? row.measurement : comparison.measurement;
    };
    if (const std::optional<std::string> reason = whyNot(bench, row)) {
        for (const Comparison& comparison : row.comparisons)
            lines.push_back(skippedRow(measurementOf(comparison), *reason));
        return lines;
    }
    // Only the sides this machine can run; a line over another is skipped.
    const std::vector<Output>& outputs = bench.outputs.at(row.output);
    std::vector<Contender> contenders;
    // The number of sides marks a side without a contender. With three sides of which the second
    // cannot run, this becomes {0, 3, 1}; fastest then has two entries, and the 3 falls outside
    // it.
    std::vector<std::size_t> contenderOf(row.sides.size(), row.sides.size());
    for (std::size_t index = 0; index < row.sides.size(); ++index) {
        if (whyNot(row.sides[index].side))
            continue;
        contenderOf[index] = contenders.size();
        // Outputs are handed out by contender, without gaps for the sides left out.
        contenders.push_back(contenderFor(bench, row, row.sides[index], outputs.at(contenders.size())));
    }
    std::vector<Timed> times;
    std::string failure;
    try {
        const std::vector<Timed> fastest = fastestRuns(contenders, row.rounds);
        for (std::size_t index = 0; index < row.sides.size(); ++index)
            times.push_back(contenderOf[index] < fastest.size() ? fastest[contenderOf[index]] : Timed{});
    } catch (const Interrupted&) {
        // Interrupted is a std::runtime_error, so this handler must stand before the next one,
        // which would report it as a failed line.
        throw;
    } catch (const std::exception& error) {
        // One side's failure fails the whole row, since no times come back for the others either.
        failure = error.what();
    }
    // Done after a failure too, so the next row writing to this drive starts from empty
    // directories.
    for (const Output& output : outputs)
        emptyDirectory(output.directory);
    for (const Comparison& comparison : row.comparisons) {
        // A skip goes before a failure: a side that never ran cannot have failed.
        std::optional<std::string> reason = whyNot(row.sides.at(comparison.ours).side);
        if (!reason)
            reason = whyNot(row.sides.at(comparison.peer).side);
        if (reason)
            lines.push_back(skippedRow(measurementOf(comparison), *reason));
        else if (!failure.empty())
            lines.push_back(failedRow(measurementOf(comparison), failure));
        else
            lines.push_back(compared(bench, row, comparison, times));
    }
    return lines;
}

}  // namespace wrenfold::bench
