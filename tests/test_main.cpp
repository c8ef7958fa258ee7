// Runs a test program's tests and exits with the status that tells CTest a
// skip from a pass or a failure.
#include "skipped_exit_status.h"

#include <gtest/gtest.h>

int main(int argc, char* argv[])
{
    ::testing::InitGoogleTest(&argc, argv);
    return wrenfold::testing::exitStatusOfTheTests(RUN_ALL_TESTS());
}
