/*
 * Checks when the spinner's timer runs, how far one step turns the arc and in which colour the arc
 * is drawn. Each spinner is a child of a parent widget on the stack, which deletes it and whose
 * visibility decides whether it is on screen. Steps are made by calling advance() directly, so no
 * test waits for the timer.
 */
#include "TestSupport.h"
#include "XQUISpinner.h"

#include <QTest>

class SpinnerTest : public ControlTest {};

// The spinner's timer runs only while the spinner is on screen with animations on: hidden
// itself, inside a hidden parent, or with animations off, no timer runs.
TEST_F(SpinnerTest, TurnsOnlyWhileShownWithAnimationsOn) {
    enum class Hide { none, itself, parent, parentAndBack };
    struct Case {
        const char* name;
        bool animations;
        Hide hide;
        bool turns;
    };
    const Case cases[] = {
        {"shown, animations on", true, Hide::none, true},
        {"hidden itself", true, Hide::itself, false},
        {"inside a hidden parent", true, Hide::parent, false},
        {"shown again with its parent", true, Hide::parentAndBack, true},
        {"shown, animations off", false, Hide::none, false},
        {"shown again, animations off", false, Hide::parentAndBack, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set before the spinner exists, so that it is created and first shown under the case's
        // setting.
        XQUIStyle::setAnimationsEnabled(c.animations);
        QWidget parent;
        auto* spinner = new XQUISpinner(16, &parent);
        parent.show();
        switch (c.hide) {
        case Hide::none:
            break;
        case Hide::itself:
            spinner->hide();
            break;
        case Hide::parent:
            parent.hide();
            break;
        // Showing the parent again has to restart the timer, but only with animations on; the last
        // case makes sure that it stays still otherwise.
        case Hide::parentAndBack:
            parent.hide();
            parent.show();
            break;
        }
        // Qt delivers show and hide events within show() and hide(), so the timer's state can be
        // read without running the event loop.
        EXPECT_EQ(spinner->timer().isActive(), c.turns);
        EXPECT_EQ(spinner->size(), QSize(16, 16));
    }
}

TEST_F(SpinnerTest, EachTickTurnsTheArcAndStopsOnceAnimationsAreOff) {
    XQUIStyle::setAnimationsEnabled(true);
    QWidget parent;
    auto* spinner = new XQUISpinner(12, &parent);
    parent.show();
    ASSERT_TRUE(spinner->timer().isActive());
    const int start = spinner->angle();
    spinner->advance();
    // One step is 30 degrees and wraps at 360: from 330 it leads to 0. Twelve steps add up to 360,
    // back at the start.
    EXPECT_EQ(spinner->angle(), (start + 30) % 360);
    for (int i = 0; i < 11; ++i)
        spinner->advance();
    EXPECT_EQ(spinner->angle(), start) << "twelve steps make a whole turn";

    XQUIStyle::setAnimationsEnabled(false);
    // The timer is checked after this call, as it is the step that finds animations off, leaves
    // the angle alone and stops the timer.
    spinner->advance();
    EXPECT_EQ(spinner->angle(), start) << "no step once animations are off";
    EXPECT_FALSE(spinner->timer().isActive());
}

TEST_F(SpinnerTest, DrawsItsArcInThePalettesTextColour) {
    QWidget parent;
    auto* spinner = new XQUISpinner(24, &parent);
    QPalette palette = spinner->palette();
    // With pure red, any green in the pixel would show that another colour was used.
    palette.setColor(QPalette::WindowText, QColor(255, 0, 0));
    spinner->setPalette(palette);
    parent.show();
    const QImage image = renderWidget(*spinner);
    // At the start the arc runs clockwise from the top: the top centre is fully red.
    const QColor top = image.pixelColor(12, 2);
    EXPECT_EQ(top.red(), 255);
    EXPECT_EQ(top.green(), 0);
    EXPECT_GT(top.alpha(), 200);
}
