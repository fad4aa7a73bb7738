#include "XQDeferredRefresh.h"

#include <QCoreApplication>
#include <QTest>
#include <gtest/gtest.h>

// Announcements in a burst, each followed or not by a turn of the loop: a refresh runs once per
// turn that follows announcements, never inside the announcing call.
TEST(DeferredRefreshTest, CoalescesABurstIntoOneRefreshOnTheNextTurn) {
    struct Case {
        const char* name;
        std::vector<int> bursts; // announcements before each turn of the loop
        int refreshes;
    };
    const Case cases[] = {
        {"nothing announced", {0}, 0},
        {"one announcement", {1}, 1},
        {"a burst of five", {5}, 1},
        {"two bursts on two turns", {3, 2}, 2},
        {"a quiet turn between", {1, 0, 1}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QObject owner;
        int refreshes = 0;
        auto* deferred = new XQDeferredRefresh(&owner, [&] { ++refreshes; });
        int expected = 0;
        for (int count : c.bursts) {
            for (int i = 0; i < count; ++i)
                deferred->schedule();
            EXPECT_EQ(refreshes, expected) << "no refresh inside the announcing call";
            if (count > 0) {
                ++expected;
                ASSERT_TRUE(QTest::qWaitFor([&] { return refreshes >= expected; }));
            }
            QCoreApplication::processEvents();
            EXPECT_EQ(refreshes, expected);
        }
        EXPECT_EQ(refreshes, c.refreshes);
    }
}

TEST(DeferredRefreshTest, NoRefreshAfterItsOwnerIsGone) {
    int refreshes = 0;
    {
        QObject owner;
        auto* deferred = new XQDeferredRefresh(&owner, [&] { ++refreshes; });
        deferred->schedule();
    }
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(refreshes, 0);
}
