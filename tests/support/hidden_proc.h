// Takes /proc away from one process, as a system without it would be.
#pragma once

namespace wrenfold::testing {

// Gives the calling process a mount namespace of its own and unmounts /proc
// there; meant for a forked child. False when that cannot be done here.
bool hideProc();

}  // namespace wrenfold::testing
