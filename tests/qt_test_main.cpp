// Runs a test program that needs widgets inside one QApplication, offscreen
// whatever platform the shell names: listing the tests starts it too. As
// tests/test_main.cpp, with the exit status that tells CTest a skip.
#include "skipped_exit_status.h"

#include <gtest/gtest.h>

#include <QApplication>

int main(int argc, char* argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return wrenfold::testing::exitStatusOfTheTests(RUN_ALL_TESTS());
}
