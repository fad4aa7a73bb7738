#include "TestEnd.h"
#include "TestHome.h"

#include <QApplication>
#include <gtest/gtest.h>

// Widget tests run offscreen (QT_QPA_PLATFORM=offscreen is set by ctest).
int main(int argc, char** argv) {
    // Also the runtime folder, without which Qt prints a warning on start-up that would end up
    // among the test names ctest reads from --gtest_list_tests.
    xq::test::TemporaryHome home;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    const int status = RUN_ALL_TESTS();
    // The background work ends while the application object still lives.
    return xq::test::finishTests(home, status);
}
