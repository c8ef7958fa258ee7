/*
 * Turns a finished GoogleTest run into an exit status, walking the stored results only when
 * nothing failed, something was skipped and nothing succeeded.
 */
#include "skipped_exit_status.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <string>

namespace wrenfold::testing {

namespace {

// The reason a skipped test gave, on one line, without the traces
// GoogleTest adds to it.
std::string skipReason(const ::testing::TestResult& result)
{
    for (int index = 0; index < result.total_part_count(); ++index) {
        const ::testing::TestPartResult& part = result.GetTestPartResult(index);
        std::string reason = part.message();
        // Without a trace, find gives npos and substr keeps the whole message.
        reason = reason.substr(0, reason.find("\nGoogle Test trace:"));
        if (part.skipped() && !reason.empty()) {
            // A reason of "a\nb" is printed as "a b", which keeps one line a test.
            std::replace(reason.begin(), reason.end(), '\n', ' ');
            return reason;
        }
    }
    return "no reason given";
}

}  // namespace

int exitStatusOfTheTests(int runAllTestsResult)
{
    const ::testing::UnitTest& tests = *::testing::UnitTest::GetInstance();
    // A run with no tests has no successes either, so the skipped count must be checked too.
    if (runAllTestsResult != 0 || tests.skipped_test_count() == 0 || tests.successful_test_count() > 0)
        return runAllTestsResult;
    for (int suiteIndex = 0; suiteIndex < tests.total_test_suite_count(); ++suiteIndex) {
        const ::testing::TestSuite& suite = *tests.GetTestSuite(suiteIndex);
        // This count includes tests the filter left out; they never ran, so Skipped() is false for
        // them.
        for (int testIndex = 0; testIndex < suite.total_test_count(); ++testIndex) {
            const ::testing::TestResult& result = *suite.GetTestInfo(testIndex)->result();
            if (result.Skipped())
                std::cout << "Skipped because: " << skipReason(result) << '\n';
        }
    }
    std::cout.flush();
    return skippedExitStatus;
}

}  // namespace wrenfold::testing
