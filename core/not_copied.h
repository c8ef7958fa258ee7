// Why an entry was not copied, told from what its finding or its copy came
// to, for the run's observer.
#pragma once

#include "core/run_observer.h"
#include "core/status.h"

namespace wrenfold {

// The reason for an entry whose source could not be found or opened.
NotCopiedReason reasonNotFound(const Status& found);

// The reason for an entry found but not copied; outputFolderOpened says
// whether the output folder could be opened at the start.
NotCopiedReason reasonNotCopied(const Status& copied, bool outputFolderOpened);

}  // namespace wrenfold
