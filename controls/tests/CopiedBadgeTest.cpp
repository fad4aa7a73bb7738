#include "TestSupport.h"
#include "XQUICopiedBadge.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QTest>

class CopiedBadgeTest : public ControlTest {};

TEST_F(CopiedBadgeTest, ShowsInTheSuccessColourAndKeepsItsPlaceWhileHidden) {
    QWidget host;
    auto* row = new QHBoxLayout(&host);
    auto* badge = new XQUICopiedBadge(&host);
    auto* after = new QLabel(QStringLiteral("after"), &host);
    row->addWidget(badge);
    row->addWidget(after);
    row->addStretch(1);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    EXPECT_EQ(badge->text(), QStringLiteral("Copied!"));
    EXPECT_EQ(badge->textLabel()->textFormat(), Qt::PlainText);
    EXPECT_FALSE(badge->isVisible());
    const int x = after->x();
    badge->flash();
    QCoreApplication::processEvents();
    EXPECT_TRUE(badge->isVisible());
    EXPECT_EQ(after->x(), x) << "the badge's place is kept while it is hidden";
    const QColor success = XQUIStyle::color(XQUIColor::success, badge);
    EXPECT_EQ(badge->textLabel()->palette().color(QPalette::WindowText), success);
    EXPECT_NE(success, XQUIStyle::color(XQUIColor::primary, badge));
    EXPECT_FALSE(badge->iconLabel()->pixmap().isNull());
}

// Copies in a row: each step is a flash or the end of the hiding time, fired by hand.
TEST_F(CopiedBadgeTest, TheFirstFlashsTimeEndsTheBadge) {
    enum Step { flash, tick };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        bool visible;
    };
    const Case cases[] = {
        {"one copy shows it", {flash}, true},
        {"its time hides it", {flash, tick}, false},
        {"a second copy leaves one hiding", {flash, flash, tick}, false},
        {"a copy after the hiding shows it again", {flash, tick, flash}, true},
        {"and that copy's time ends it", {flash, tick, flash, tick}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget host;
        auto* badge = new XQUICopiedBadge(QStringLiteral("Copied All!"), &host);
        badge->setDuration(std::chrono::minutes(10));
        host.show();
        for (Step step : c.steps) {
            if (step == flash) {
                badge->flash();
                EXPECT_TRUE(badge->hidingTimer().isActive());
                EXPECT_EQ(badge->hidingTimer().intervalAsDuration(), std::chrono::minutes(10));
            } else {
                ASSERT_TRUE(badge->hidingTimer().isActive()) << "a tick with no hiding pending";
                badge->hideNow();
            }
        }
        EXPECT_EQ(badge->isVisible(), c.visible);
        EXPECT_EQ(badge->hidingTimer().isActive(), c.visible);
        EXPECT_EQ(badge->text(), QStringLiteral("Copied All!"));
    }
}

// A later copy leaves the first copy's hiding time running instead of starting it again.
TEST_F(CopiedBadgeTest, ASecondFlashDoesNotRestartTheHidingTime) {
    QWidget host;
    auto* badge = new XQUICopiedBadge(&host);
    badge->setDuration(std::chrono::minutes(10));
    host.show();
    badge->flash();
    const auto first = badge->hidingTimer().remainingTimeAsDuration();
    // Some time passes (any amount: a busy machine only lets more pass).
    ASSERT_TRUE(QTest::qWaitFor([&] { return badge->hidingTimer().remainingTimeAsDuration() < first; }));
    const auto before = badge->hidingTimer().remainingTimeAsDuration();
    badge->flash();
    EXPECT_LE(badge->hidingTimer().remainingTimeAsDuration(), before);
}
