#include "TestEnd.h"
#include "TestHome.h"

#include <gtest/gtest.h>

// Tests without a Qt application object.
int main(int argc, char** argv) {
    xq::test::TemporaryHome home;
    ::testing::InitGoogleTest(&argc, argv);
    return xq::test::finishTests(home, RUN_ALL_TESTS());
}
