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

// Each look as drawn: its text's font, the room around the symbol and the text, and what lies
// behind them (nothing, or a capsule of the success colour at 0.1 opacity, round at its ends).
TEST_F(CopiedBadgeTest, EachLookDrawsItsFontPaddingAndBackground) {
    struct Case {
        const char* name;
        XQUICopiedBadgeLook look;
        QFont font;
        int horizontal;
        int vertical;
        qreal fillOpacity;
    };
    const Case cases[] = {
        {"caption", XQUICopiedBadgeLook::caption, XQUIStyle::font(XQUITextStyle::caption, QFont::Bold), 0, 0,
         0},
        {"capsule", XQUICopiedBadgeLook::capsule, XQUIStyle::systemFont(14, QFont::DemiBold), 10, 5, 0.1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget host;
        auto* row = new QHBoxLayout(&host);
        auto* badge = new XQUICopiedBadge(QStringLiteral("Copied!"), c.look, &host);
        row->addWidget(badge);
        row->addStretch(1);
        badge->flash();
        host.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
        EXPECT_EQ(badge->look(), c.look);
        EXPECT_EQ(badge->textLabel()->font().pointSizeF(), c.font.pointSizeF());
        EXPECT_EQ(badge->textLabel()->font().weight(), c.font.weight());
        EXPECT_EQ(badge->iconLabel()->x(), c.horizontal);
        EXPECT_EQ(badge->childrenRect().adjusted(-c.horizontal, -c.vertical, c.horizontal, c.vertical),
                  badge->rect());

        const QImage image = renderWidget(*badge);
        const QColor success = XQUIStyle::color(XQUIColor::success, badge);
        // Halfway down, inside the padding, or without padding in the gap between the symbol and
        // the text: the fill alone.
        const int probe = c.horizontal > 0
                              ? c.horizontal / 2
                              : (badge->iconLabel()->geometry().right() + 1 + badge->textLabel()->x()) / 2;
        const QColor fill = image.pixelColor(probe, image.height() / 2);
        EXPECT_NEAR(fill.alphaF(), c.fillOpacity, 0.01);
        if (c.fillOpacity > 0) {
            // At a tenth of opacity the stored channels are coarse: compare within that step.
            EXPECT_NEAR(fill.red(), success.red(), 16);
            EXPECT_NEAR(fill.green(), success.green(), 16);
            EXPECT_NEAR(fill.blue(), success.blue(), 16);
        }
        // The capsule's round ends leave its corners empty.
        EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0);
    }
}
