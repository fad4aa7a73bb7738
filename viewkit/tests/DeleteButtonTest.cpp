#include "XQDeleteButton.h"

#include <QApplication>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QStyleHints>
#include <QTest>
#include <QToolTip>
#include <functional>
#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

class DeleteButtonTest : public testing::Test {
protected:
    int deletions = 0;
    XQDeleteButton button{[this] { ++deletions; }};

    void SetUp() override {
        button.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&button));
    }
    void click() { QTest::mouseClick(&button, Qt::LeftButton); }
};

TEST_F(DeleteButtonTest, TheSecondClickDeletesOnce) {
    click();
    EXPECT_TRUE(button.isArmed());
    EXPECT_EQ(deletions, 0) << "one stray click deletes nothing";
    click();
    EXPECT_EQ(deletions, 1);
    EXPECT_FALSE(button.isArmed());
    click();
    EXPECT_EQ(deletions, 1) << "each deletion takes its own confirmation";
}

TEST_F(DeleteButtonTest, TheKeyboardDeletesToo) {
    button.setFocus();
    QTest::keyClick(&button, Qt::Key_Space);
    QTest::keyClick(&button, Qt::Key_Space);
    EXPECT_EQ(deletions, 1);
}

TEST_F(DeleteButtonTest, TheArmedStateEnds) {
    click();
    QTest::keyClick(&button, Qt::Key_Escape);
    EXPECT_FALSE(button.isArmed());

    button.setConfirmationWindow(1ms);
    click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !button.isArmed(); }));
    click();
    EXPECT_EQ(deletions, 0) << "a click after the window only arms again";
    EXPECT_TRUE(button.isArmed());
}

// A mouse event on the button at a time of its own (the platform tells a double click by the
// events' times).
void mouseAt(QWidget* widget, QEvent::Type type, quint64 at) {
    const QPointF inside = QRectF(widget->rect()).center();
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, inside, widget->mapToGlobal(inside), Qt::LeftButton, held, {});
    event.setTimestamp(at);
    QApplication::sendEvent(widget, &event);
}

// A click pressed within the double-click interval of the one before only arms: a double click
// (and a faster third click) never deletes before the armed state can have been seen. A click
// pressed once the interval has passed confirms; so does the keyboard's.
TEST_F(DeleteButtonTest, ADoubleClickOnlyArms) {
    const quint64 interval = quint64(QGuiApplication::styleHints()->mouseDoubleClickInterval());
    ASSERT_GT(interval, 4u);
    quint64 t = 1000000;
    const auto doubleClick = [&] {
        mouseAt(&button, QEvent::MouseButtonPress, t);
        mouseAt(&button, QEvent::MouseButtonRelease, t + 1);
        mouseAt(&button, QEvent::MouseButtonDblClick, t + interval / 2);
        mouseAt(&button, QEvent::MouseButtonRelease, t + interval / 2 + 1);
    };
    doubleClick();
    EXPECT_TRUE(button.isArmed());
    EXPECT_EQ(deletions, 0);
    mouseAt(&button, QEvent::MouseButtonPress, t + interval - 1);
    mouseAt(&button, QEvent::MouseButtonRelease, t + interval);
    EXPECT_TRUE(button.isArmed());
    EXPECT_EQ(deletions, 0) << "a third click as fast keeps it armed";

    t += 2 * interval;
    mouseAt(&button, QEvent::MouseButtonPress, t);
    mouseAt(&button, QEvent::MouseButtonRelease, t + 1);
    EXPECT_EQ(deletions, 1) << "a click after the interval deletes";
    EXPECT_FALSE(button.isArmed());

    t += 10 * interval;
    doubleClick();
    ASSERT_TRUE(button.isArmed());
    button.setFocus();
    QTest::keyClick(&button, Qt::Key_Space);
    EXPECT_EQ(deletions, 2) << "the keyboard's confirmation has no interval";
}

// The caller names what the button deletes ("Remove" on a shop's row); arming shows the
// confirmation in its place for a while, and every way out of the armed state brings the
// caller's text back.
TEST_F(DeleteButtonTest, ArmingKeepsTheCallersTooltip) {
    EXPECT_EQ(XQDeleteButton({}).toolTip(), QStringLiteral("Delete")) << "the default without one";
    button.setToolTip(QStringLiteral("Remove"));
    struct Case {
        const char* way;
        std::function<void()> disarm;
    };
    const Case cases[] = {
        {"Escape", [&] { QTest::keyClick(&button, Qt::Key_Escape); }},
        {"the window passes",
         [&] {
             button.setConfirmationWindow(1ms);
             ASSERT_TRUE(QTest::qWaitFor([&] { return !button.isArmed(); }));
             button.setConfirmationWindow(3000ms);
         }},
        {"the deleting click", [&] { click(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.way);
        click();
        ASSERT_TRUE(button.isArmed());
        EXPECT_EQ(button.shownToolTip(), QStringLiteral("Click again to delete"));
        EXPECT_EQ(button.toolTip(), QStringLiteral("Remove"));
        // What the pointer shows while armed.
        const QPoint inside = button.rect().center();
        QHelpEvent hover(QEvent::ToolTip, inside, button.mapToGlobal(inside));
        QApplication::sendEvent(&button, &hover);
        EXPECT_EQ(QToolTip::text(), QStringLiteral("Click again to delete"));
        QToolTip::hideText();
        c.disarm();
        EXPECT_FALSE(button.isArmed());
        EXPECT_EQ(button.toolTip(), QStringLiteral("Remove"));
        EXPECT_EQ(button.shownToolTip(), QStringLiteral("Remove"));
    }
}

TEST(DeleteButtonLook, SmallIsSmallerAndTheLabelWidensTheArmedButton) {
    XQDeleteButton small({}, {.color = QColor(Qt::gray), .filled = true, .size = XQButton::Size::small});
    XQDeleteButton normal({}, {.ephemeralLabel = QStringLiteral("Remove?")});
    EXPECT_LT(small.sizeHint().height(), normal.sizeHint().height());
    const int idle = normal.sizeHint().width();
    normal.click();
    EXPECT_GT(normal.sizeHint().width(), idle);
    small.click();
    small.click(); // no action given: nothing to call, nothing breaks
    EXPECT_FALSE(small.isArmed());
}

} // namespace
