// A mount namespace of the calling process's own, so that what it mounts is
// seen nowhere else and is gone with it, however it ends.
#pragma once

namespace wrenfold::testing {

// Moves this process into a new mount namespace with every mount in it
// private, so that no mount or unmount reaches another namespace either way.
// Only the calling thread moves: call it before any other thread starts.
// False where it cannot be had (an ordinary user has no right to it).
bool enterOwnMountNamespace();

}  // namespace wrenfold::testing
