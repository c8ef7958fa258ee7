// Runs a test program's tests in a mount namespace of their own, and exits
// with the status that tells CTest a skip from a pass or a failure.
#include "own_mount_namespace.h"
#include "skipped_exit_status.h"

#include <gtest/gtest.h>

int main(int argc, char* argv[])
{
    // Where the process may not have one, its tests run where they were started.
    wrenfold::testing::enterOwnMountNamespace();
    ::testing::InitGoogleTest(&argc, argv);
    return wrenfold::testing::exitStatusOfTheTests(RUN_ALL_TESTS());
}
