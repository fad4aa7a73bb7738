#include "TestHome.h"

#include <gtest/gtest.h>

// Tests of programs that use nothing of the framework layer (no application object, and no
// background work of its to end).
int main(int argc, char** argv) {
    xq::test::TemporaryHome home;
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
