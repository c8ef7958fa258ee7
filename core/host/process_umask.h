// The process's file mode creation mask, read without setting it: setting it,
// even for a moment, would apply to the files other threads create meanwhile.
#pragma once

#include <sys/types.h>

namespace wrenfold {

// The umask in force now, from /proc; where /proc cannot tell, the one the
// process started with.
mode_t processUmask();

}  // namespace wrenfold
