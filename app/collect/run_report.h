// What wrenfold-collect tells of a run on standard error beside its
// message: while it goes, each entry not copied (when verbose) and a
// progress line on a terminal; after the message, how many entries were not
// copied and the plain causes that apply.
#pragma once

#include "core/run.h"
#include "core/run_observer.h"
#include "not_copied_tally.h"
#include "plain_causes.h"
#include "progress_line.h"

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace wrenfold::collect {

class RunReport final : public RunObserver {
public:
    // Tells on stream, each entry not copied too when verbose; logPath is
    // the log path as typed, which must outlive the report.
    RunReport(std::FILE* stream, bool verbose, std::string_view logPath);

    void started(const RunStart& start) override;
    void notCopied(const NotCopiedEntry& entry) override;
    // Only the list of entries says where each was looked for.
    bool wantsWhereLookedFor() const override;
    void progressed(const RunProgress& progress) override;

    // Takes the progress line away; before the message.
    void endProgress() { progress_.erase(); }
    // After the message: the entries not copied, counted by reason when
    // verbose, else with their most common reason and the way to list them;
    // or that the log has no file entry; then the plain causes. Nothing when
    // every file entry was copied, or the run never started.
    void tellAfterTheMessage(const RunTotals& totals) noexcept;

private:
    // Writes line and its line end in one write.
    void writeLine(std::string line);

    std::FILE* stream_;
    bool verbose_;
    std::string_view logPath_;
    ProgressLine progress_;
    NotCopiedTally tally_;
    std::optional<StartSeen> start_;
};

}  // namespace wrenfold::collect
