#include "TestSupport.h"
#include "XQUICopiedBadge.h"

#include <QGraphicsEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QTest>
#include <memory>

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

namespace {

// A badge at the leading side of a wide row, as the screens place it.
struct BadgeRow {
    QWidget host;
    XQUICopiedBadge* badge;
    explicit BadgeRow(XQUICopiedBadgeLook look) {
        auto* row = new QHBoxLayout(&host);
        badge = new XQUICopiedBadge(QStringLiteral("Copied!"), look, &host);
        row->addWidget(badge);
        row->addStretch(1);
        host.resize(400, 60);
        host.show();
    }
};

// Waits for a running transition to end by itself.
bool waitForEnd(QVariantAnimation* animation) {
    return QTest::qWaitFor([&] { return animation->state() == QAbstractAnimation::Stopped; }, 10000);
}

} // namespace

// The badge comes and goes with its transition's curves, visible from the start of its coming to
// the end of its going; the plain badge fades, the capsule of the coupon also moves in from the
// trailing edge of its row. Driven by the transition's time.
TEST_F(CopiedBadgeTest, ComesAndGoesWithItsTransitionsCurves) {
    struct Case {
        const char* name;
        XQUICopiedBadgeLook look;
        XQUICopiedBadgeTransition transition;
    };
    const Case cases[] = {
        {"fading", XQUICopiedBadgeLook::caption, {}},
        {"from the trailing edge",
         XQUICopiedBadgeLook::capsule,
         {true, XQUIStyle::spring(0.5, 1.0), XQUIStyle::easeInOut(0.35)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        XQUIStyle::setAnimationsEnabled(true);
        BadgeRow row(c.look);
        XQUICopiedBadge* badge = row.badge;
        badge->setTransition(c.transition);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&row.host));
        QVariantAnimation* transition = badge->transitionProgress()->animation();
        // How far the badge starts (and ends) from its place.
        const auto away = [&] {
            return c.transition.fromTrailingEdge ? qreal(row.host.width() - badge->x()) : 0.0;
        };

        badge->setPresent(true);
        EXPECT_TRUE(badge->isVisible());
        ASSERT_EQ(transition->state(), QAbstractAnimation::Running);
        transition->pause();
        EXPECT_EQ(transition->duration(), c.transition.in.durationMs);
        EXPECT_EQ(transition->easingCurve(), c.transition.in.curve);
        transition->setCurrentTime(0);
        EXPECT_DOUBLE_EQ(badge->transitionOpacity(), 0.0);
        EXPECT_DOUBLE_EQ(badge->transitionOffset().x(), away());
        transition->setCurrentTime(transition->duration() / 2);
        EXPECT_GT(badge->transitionOpacity(), 0.0);
        EXPECT_LT(badge->transitionOpacity(), 1.0);
        if (c.transition.fromTrailingEdge) {
            EXPECT_GT(badge->transitionOffset().x(), 0.0);
            EXPECT_LT(badge->transitionOffset().x(), away());
        }
        EXPECT_TRUE(badge->graphicsEffect()->isEnabled());
        transition->resume();
        ASSERT_TRUE(waitForEnd(transition));
        EXPECT_DOUBLE_EQ(badge->transitionOpacity(), 1.0);
        EXPECT_EQ(badge->transitionOffset(), QPointF());
        EXPECT_FALSE(badge->graphicsEffect()->isEnabled()) << "at rest the badge draws as it is";

        badge->setPresent(false);
        EXPECT_TRUE(badge->isVisible()) << "the badge shows while it goes";
        ASSERT_EQ(transition->state(), QAbstractAnimation::Running);
        transition->pause();
        EXPECT_EQ(transition->duration(), c.transition.out.durationMs);
        EXPECT_EQ(transition->easingCurve(), c.transition.out.curve);
        transition->setCurrentTime(transition->duration() / 2);
        EXPECT_GT(badge->transitionOpacity(), 0.0);
        EXPECT_LT(badge->transitionOpacity(), 1.0);
        transition->setCurrentTime(transition->duration());
        EXPECT_DOUBLE_EQ(badge->transitionOpacity(), 0.0);
        EXPECT_DOUBLE_EQ(badge->transitionOffset().x(), away());
        transition->resume();
        ASSERT_TRUE(waitForEnd(transition));
        EXPECT_FALSE(badge->isVisible());
    }
}

// With animations off the badge is in place, or gone, at once.
TEST_F(CopiedBadgeTest, WithAnimationsOffItShowsAndHidesAtOnce) {
    XQUIStyle::setAnimationsEnabled(false);
    BadgeRow row(XQUICopiedBadgeLook::capsule);
    row.badge->setTransition({true, XQUIStyle::spring(0.5, 1.0), XQUIStyle::easeInOut(0.35)});
    row.badge->flash();
    EXPECT_TRUE(row.badge->isVisible());
    EXPECT_NE(row.badge->transitionProgress()->animation()->state(), QAbstractAnimation::Running);
    EXPECT_DOUBLE_EQ(row.badge->transitionOpacity(), 1.0);
    EXPECT_EQ(row.badge->transitionOffset(), QPointF());
    EXPECT_FALSE(row.badge->graphicsEffect()->isEnabled());
    row.badge->hideNow();
    EXPECT_FALSE(row.badge->isVisible());
}

// A copy while the badge goes brings it back from where it is, and the going that was cut short
// does not hide it afterwards.
TEST_F(CopiedBadgeTest, ACopyWhileItGoesBringsItBackFromWhereItIs) {
    XQUIStyle::setAnimationsEnabled(true);
    BadgeRow row(XQUICopiedBadgeLook::caption);
    XQUICopiedBadge* badge = row.badge;
    badge->setDuration(std::chrono::minutes(10));
    QVariantAnimation* transition = badge->transitionProgress()->animation();
    badge->flash();
    ASSERT_TRUE(waitForEnd(transition));
    badge->hideNow();
    transition->pause();
    transition->setCurrentTime(transition->duration() / 2);
    const qreal halfway = badge->transitionOpacity();
    ASSERT_GT(halfway, 0.0);
    ASSERT_LT(halfway, 1.0);

    badge->flash();
    EXPECT_TRUE(badge->isPresent());
    EXPECT_TRUE(badge->hidingTimer().isActive()) << "the new copy has its own hiding time";
    ASSERT_EQ(transition->state(), QAbstractAnimation::Running);
    EXPECT_DOUBLE_EQ(transition->startValue().toReal(), halfway);
    EXPECT_DOUBLE_EQ(transition->endValue().toReal(), 1.0);
    ASSERT_TRUE(waitForEnd(transition));
    EXPECT_TRUE(badge->isVisible());
    EXPECT_DOUBLE_EQ(badge->transitionOpacity(), 1.0);
}

// A badge destroyed while it comes or goes leaves nothing running behind it.
TEST_F(CopiedBadgeTest, DestroyedWhileItMovesLeavesNothingBehind) {
    XQUIStyle::setAnimationsEnabled(true);
    for (bool going : {false, true}) {
        SCOPED_TRACE(going ? "going" : "coming");
        auto row = std::make_unique<BadgeRow>(XQUICopiedBadgeLook::capsule);
        row->badge->setTransition({true, XQUIStyle::spring(0.5, 1.0), XQUIStyle::easeInOut(0.35)});
        row->badge->flash();
        if (going) {
            ASSERT_TRUE(waitForEnd(row->badge->transitionProgress()->animation()));
            row->badge->hideNow();
        }
        const int duration = row->badge->transitionProgress()->animation()->duration();
        ASSERT_EQ(row->badge->transitionProgress()->animation()->state(), QAbstractAnimation::Running);
        row.reset();
        // Let a transition's whole time pass with the events flowing.
        QVariantAnimation clock;
        clock.setDuration(duration);
        clock.setStartValue(0.0);
        clock.setEndValue(1.0);
        clock.start();
        EXPECT_TRUE(waitForEnd(&clock));
    }
}

// What the row shows while the capsule comes: the badge drawn, faint, where the transition has
// it, past its own place towards the trailing edge, and nothing at its place yet.
TEST_F(CopiedBadgeTest, TheComingCapsuleIsDrawnWhereItIsOnItsWay) {
    XQUIStyle::setAnimationsEnabled(true);
    BadgeRow row(XQUICopiedBadgeLook::capsule);
    XQUICopiedBadge* badge = row.badge;
    badge->setTransition({true, XQUIStyle::spring(0.5, 1.0), XQUIStyle::easeInOut(0.35)});
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&row.host));
    badge->setPresent(true);
    QVariantAnimation* transition = badge->transitionProgress()->animation();
    transition->pause();
    transition->setCurrentTime(transition->duration() / 20);
    const QRect place = badge->geometry();
    ASSERT_GT(badge->transitionOffset().x(), place.width()) << "the badge is still clear of its place";
    ASSERT_GT(badge->transitionOpacity(), 0.0);

    const QImage image = renderWidget(row.host);
    const QRect shown = place.translated(int(badge->transitionOffset().x()), 0);
    EXPECT_FALSE(hasVisiblePixels(image.copy(place)));
    EXPECT_TRUE(hasVisiblePixels(image.copy(shown.intersected(image.rect()))));
    transition->stop();
}

// Wherever a screen puts the badge, nothing moves as it comes and goes and what holds it asks for
// the same least size: in a row at its own size policy or at one the screen gives it, or floating
// over what holds it at the place the screen says, above the others, placed anew as it resizes.
TEST_F(CopiedBadgeTest, NothingMovesAsItComesAndGoes) {
    enum class Place { row, rowAtAScreensPolicy, floating };
    struct Case {
        const char* name;
        Place place;
    };
    const Case cases[] = {
        {"in a row", Place::row},
        {"in a row at a fixed size policy", Place::rowAtAScreensPolicy},
        {"floating over its holder", Place::floating},
    };
    const auto settleLayouts = [] {
        for (int level = 0; level < 4; ++level)
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget host;
        auto* row = new QHBoxLayout(&host);
        auto* before = new QLabel(QStringLiteral("before"), &host);
        auto* badge = new XQUICopiedBadge(QStringLiteral("Copied!"), XQUICopiedBadgeLook::capsule, &host);
        auto* after = new QLabel(QStringLiteral("after"), &host);
        row->addWidget(before);
        row->addWidget(badge);
        row->addWidget(after);
        row->addStretch(1);
        if (c.place == Place::rowAtAScreensPolicy)
            badge->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        // At the holder's trailing edge, over whatever stands there.
        const auto corner = [&host](QSize size) { return QPoint(host.width() - size.width(), 0); };
        if (c.place == Place::floating)
            badge->floatOver(before, corner);
        EXPECT_EQ(badge->isFloating(), c.place == Place::floating);
        host.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
        settleLayouts();
        const QSize least = host.minimumSizeHint();
        const QRect beforeAt = before->geometry();
        const QRect afterAt = after->geometry();

        badge->flash();
        settleLayouts();
        EXPECT_TRUE(badge->isVisible());
        EXPECT_EQ(host.minimumSizeHint(), least);
        EXPECT_EQ(before->geometry(), beforeAt);
        EXPECT_EQ(after->geometry(), afterAt);
        if (c.place == Place::floating) {
            EXPECT_EQ(badge->geometry(), QRect(corner(badge->sizeHint()), badge->sizeHint()));
            EXPECT_EQ(host.children().last(), badge) << "above the holder's other children";
            const QSize wide(host.width() + 50, host.height());
            host.resize(wide);
            EXPECT_TRUE(QTest::qWaitFor([&] { return host.size() == wide; }));
            EXPECT_EQ(badge->geometry(), QRect(corner(badge->sizeHint()), badge->sizeHint()));
            host.resize(wide - QSize(50, 0));
            EXPECT_TRUE(QTest::qWaitFor([&] { return host.size() == wide - QSize(50, 0); }));
            settleLayouts();
        }

        badge->hideNow();
        settleLayouts();
        EXPECT_FALSE(badge->isVisible());
        EXPECT_EQ(host.minimumSizeHint(), least);
        EXPECT_EQ(before->geometry(), beforeAt);
        EXPECT_EQ(after->geometry(), afterAt);
    }
}
