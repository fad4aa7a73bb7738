#include "TestEnd.h"
#include "TestHome.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

// Tests of objects that post to the main thread need a Qt event loop on the test's thread.
int main(int argc, char** argv) {
    xq::test::TemporaryHome home;
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    const int status = RUN_ALL_TESTS();
    // The background work ends while the application object still lives.
    return xq::test::finishTests(home, status);
}
