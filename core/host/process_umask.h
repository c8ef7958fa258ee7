// The process's file mode creation mask, read without setting it: setting it,
// even for a moment, would apply to the files other threads create meanwhile.
#pragma once

#include <sys/types.h>

#include <optional>

namespace wrenfold {

// The umask in force now, from /proc; nothing where /proc cannot tell.
std::optional<mode_t> processUmask();

}  // namespace wrenfold
