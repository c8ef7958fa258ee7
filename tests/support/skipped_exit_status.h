// How a test program tells CTest that its tests were skipped: by its exit
// status, which nothing a test prints can fake.
#pragma once

namespace wrenfold::testing {

// CTest's SKIP_RETURN_CODE for every test program, set in
// cmake/WrenfoldTest.cmake.
inline constexpr int skippedExitStatus = WRENFOLD_SKIPPED_EXIT_STATUS;

// The exit status for what RUN_ALL_TESTS returned: skippedExitStatus when
// tests ran and every one was skipped, after printing why each was, one
// "Skipped because: REASON" line a test, as the last lines of the output;
// otherwise what RUN_ALL_TESTS returned.
int exitStatusOfTheTests(int runAllTestsResult);

}  // namespace wrenfold::testing
