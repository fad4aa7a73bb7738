#include "XQMain.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

// Library code also runs in programs without a Qt application object (tools, plain tests).
TEST(XMainWithoutApplication, SyncRunsInPlaceAndExecuteIsDropped) {
    ASSERT_EQ(QCoreApplication::instance(), nullptr);
    EXPECT_FALSE(xq::XMain::isMainThread());
    bool ran = false;
    xq::XMain::sync([&] { ran = true; });
    EXPECT_TRUE(ran);
    xq::XMain::execute([] { FAIL() << "no loop can run this"; }); // must neither run nor crash
}
