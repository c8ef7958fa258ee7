// Runs a test program that needs widgets inside one QApplication, offscreen
// whatever platform the shell names: listing the tests starts it too. As
// tests/test_main.cpp, in a mount namespace of their own, with the exit
// status that tells CTest a skip.
#include "own_mount_namespace.h"
#include "skipped_exit_status.h"

#include <gtest/gtest.h>

#include <QApplication>

int main(int argc, char* argv[])
{
    // Before QApplication, which starts threads that a namespace entered
    // later would leave behind.
    wrenfold::testing::enterOwnMountNamespace();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return wrenfold::testing::exitStatusOfTheTests(RUN_ALL_TESTS());
}
