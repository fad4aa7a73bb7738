/*
 * Drives the horizontal and the vertical slider with simulated pointer events and checks the bound
 * value, the geometry and the drawn pixels. Positions are in the coordinates of the track or
 * column and turn into values by their share of its length, so the expected numbers hold only for
 * the lengths the tests set or assert first. Tests that count writes or read the value back bind
 * the slider to a local Bound; the others use a binding that holds its own value. Tests that only
 * look at pixels lay the slider out by hand and draw it to an image.
 */
#include "GraphicsTestSupport.h"
#include "XQUISlider.h"
#include "XQUIVerticalSlider.h"

#include <QVariantAnimation>
#include <cmath>

namespace {

// A bound value that counts its writes.
struct Bound {
    double value;
    int writes = 0;
    explicit Bound(double v) : value(v) {}
    // Both closures capture this, so the Bound must stay where it is and outlive the slider. The
    // tests declare it before the slider, which makes it the last of the two to be destroyed.
    XQBinding<double> binding() {
        return XQBinding<double>([this] { return value; },
                                 [this](const double& v) {
                                     value = v;
                                     ++writes;
                                 });
    }
};

} // namespace

class SliderTest : public ControlTest {};

TEST_F(SliderTest, PressJumpsAndDragFollows) {
    Bound b(10);
    XQUISlider slider(std::nullopt, b.binding(), {0, 100}, XQUISliderSize::normal, 0);
    slider.setFixedWidth(200);
    showAndWait(slider);
    QWidget* track = slider.track();
    ASSERT_EQ(track->width(), 200);
    const qreal y = track->height() / 2.0;
    // 50 of 200 pixels is a quarter of the track, so the range 0 to 100 gives 25; the drag to 150
    // gives 75 in the same way.
    pointer::press(track, {50, y});
    EXPECT_EQ(b.value, 25);
    EXPECT_TRUE(slider.isThumbShown());
    pointer::drag(track, {150, y});
    EXPECT_EQ(b.value, 75);
    // A drag may run past either end of the track: -40 counts as 0 and 400 as 200, which gives the
    // two bounds.
    pointer::drag(track, {-40, y});
    EXPECT_EQ(b.value, 0);
    pointer::drag(track, {400, y});
    EXPECT_EQ(b.value, 100);
    // The count is taken while the value already stands at 100. The drag to 300 is still beyond
    // the track and gives 100 again, so only the count can tell a skipped write from a repeated
    // one.
    const int writes = b.writes;
    pointer::drag(track, {300, y});
    EXPECT_EQ(b.writes, writes); // same value: not written
    pointer::release(track, {300, y});
    // The pointer left during the drag: the thumb goes at once.
    pointer::leave(track);
    EXPECT_FALSE(slider.isThumbShown());
}

TEST_F(SliderTest, ThumbShowsOnHoverOnly) {
    Bound b(50);
    XQUISlider slider(QStringLiteral("Opacity"), b.binding(), {0, 100}, XQUISliderSize::small, 60);
    slider.setFixedWidth(260);
    showAndWait(slider);
    EXPECT_EQ(slider.controlHeight(), 12);
    EXPECT_EQ(slider.track()->height(), 12);
    // Of the 260 pixels, the 60 passed as the last constructor argument and 8 more are taken,
    // which leaves 192 for the track.
    EXPECT_EQ(slider.track()->width(), 260 - 60 - 8);
    // The offscreen pointer may rest where the window opened.
    pointer::leave(slider.track());
    EXPECT_FALSE(slider.isThumbShown());
    // Drawn before the hover, as the counterpart for the same pixel once the thumb is shown.
    const QImage idle = renderWidget(slider);
    pointer::hover(slider.track(), {5, 5});
    EXPECT_TRUE(slider.isThumbShown());
    EXPECT_EQ(b.writes, 0);
    const QImage hovered = renderWidget(slider);
    // The image covers the whole slider while thumbOffset() counts from the track, so the track's
    // corner is added. The 6 is half of the control's height of 12.
    const QPoint thumbCentre =
        slider.track()->geometry().topLeft() + QPointF(slider.thumbOffset() + 6, 6).toPoint();
    EXPECT_EQ(hovered.pixelColor(thumbCentre), QColor(Qt::white));
    EXPECT_NE(idle.pixelColor(thumbCentre), QColor(Qt::white));
    pointer::leave(slider.track());
    EXPECT_FALSE(slider.isThumbShown());
}

// The fill runs from the leading edge to the value; an outside value is drawn clamped and not
// written until the user presses.
TEST_F(SliderTest, FillAndOutsideValues) {
    const QColor accent = XQUIStyle::color(XQUIColor::accent);
    struct Case {
        double value;
        int filledUpTo; // x just inside the fill's end, -1 for none
    };
    // At 200 pixels the value 25 ends its fill at 50, so 45 must be filled and 55 must not. 250 is
    // drawn as 100 and fills the whole track; its second point, 205, lies outside the image and is
    // skipped. For -20 and NaN nothing may be filled, which is checked at x 10.
    for (const Case& c : {Case{25, 45}, Case{-20, -1}, Case{250, 195}, Case{std::nan(""), -1}}) {
        SCOPED_TRACE(c.value);
        Bound b(c.value);
        XQUISlider slider(std::nullopt, b.binding(), {0, 100}, XQUISliderSize::normal, 0);
        slider.setFixedWidth(200);
        // This slider is not shown before it is drawn, so its size and layout are applied by hand.
        slider.resize(200, 16);
        slider.layout()->activate();
        const QImage image = renderWidget(slider);
        if (c.filledUpTo >= 0) {
            EXPECT_TRUE(near(image.pixelColor(c.filledUpTo, 8), accent));
        }
        const int past = c.filledUpTo >= 0 ? c.filledUpTo + 10 : 10;
        if (past < 200) {
            EXPECT_FALSE(near(image.pixelColor(past, 8), accent));
        }
        EXPECT_EQ(b.writes, 0);
    }
    Bound b(250);
    XQUISlider slider(std::nullopt, b.binding(), {100, 0}, XQUISliderSize::normal, 0); // reversed range
    EXPECT_EQ(slider.range().lower, 0);
    slider.setFixedWidth(200);
    showAndWait(slider);
    // The middle of the track stands for 50, and this press is the first thing to replace the
    // outside value 250.
    pointer::press(slider.track(), {100, 8});
    EXPECT_EQ(b.value, 50);
}

class VerticalSliderTest : public ControlTest {};

TEST_F(VerticalSliderTest, PressesByOrientation) {
    struct Case {
        bool inverted;
        qreal y;
        double expected;
    };
    // On a column of 150 pixels, 37.5 is a quarter from the top: 75 with the upper bound on top,
    // 25 when inverted. Points beyond an end count as that end, so -30 gives 100 and an inverted
    // 400 gives 100 too. No case expects the starting value 50, so each one needs a write to pass.
    for (const Case& c : {Case{false, 37.5, 75}, Case{true, 37.5, 25}, Case{false, -30, 100},
                          Case{true, 400, 100}, Case{false, 150, 0}}) {
        SCOPED_TRACE(testing::Message() << "inverted " << c.inverted << " y " << c.y);
        Bound b(50);
        XQUIVerticalSlider slider(std::nullopt, b.binding(), {0, 100}, std::nullopt,
                                  XQUIVerticalSliderSize::normal, c.inverted, 0);
        showAndWait(slider);
        ASSERT_EQ(slider.column()->height(), 150);
        pointer::press(slider.column(), {13, c.y});
        EXPECT_EQ(b.value, c.expected);
        EXPECT_TRUE(slider.isDragging());
        pointer::release(slider.column(), {13, c.y});
        EXPECT_FALSE(slider.isDragging());
    }
}

TEST_F(VerticalSliderTest, SizesLabelsAndEmptyHeights) {
    XQUIVerticalSlider small(std::nullopt, XQBinding<double>::holding(0.5), {0, 1}, std::nullopt,
                             XQUIVerticalSliderSize::small, false, 0);
    EXPECT_EQ(small.columnHeight(), 110);
    EXPECT_EQ(small.column()->size(), QSize(20, 110));
    // The labels are listed from the top down, so the inverted slider below starts with its lower
    // bound. The middle of 0 to 1 is expected as "0", without decimals.
    EXPECT_EQ(small.scaleLabels(), (std::array<QString, 3>{"1", "0", "0"}));
    XQUIVerticalSlider tall(QStringLiteral("Level"), XQBinding<double>::holding(0), {0, 100}, 200.0,
                            XQUIVerticalSliderSize::normal, true, 40);
    EXPECT_EQ(tall.column()->size(), QSize(26, 200));
    // The ticks span 200; the end labels reach half a line beyond.
    EXPECT_GE(tall.scale()->height(), 200);
    EXPECT_LE(tall.scale()->height(), 230);
    EXPECT_EQ(tall.scaleLabels(), (std::array<QString, 3>{"0", "50", "100"}));
    // With a zero, negative or NaN height there is no column at all, so code that calls column()
    // has to expect a null pointer.
    for (qreal bad : {0.0, -10.0, std::nan("")}) {
        XQUIVerticalSlider empty(std::nullopt, XQBinding<double>::holding(0), {0, 1}, bad,
                                 XQUIVerticalSliderSize::normal, false, 0);
        EXPECT_EQ(empty.column(), nullptr);
    }
}

// The fill covers the track from the lower-bound end to the thumb; the thumb stays centred.
TEST_F(VerticalSliderTest, FillFromTheLowerBoundEnd) {
    const QColor accent = XQUIStyle::color(XQUIColor::accent);
    for (bool inverted : {false, true}) {
        SCOPED_TRACE(inverted);
        XQUIVerticalSlider slider(std::nullopt, XQBinding<double>::holding(25), {0, 100}, std::nullopt,
                                  XQUIVerticalSliderSize::normal, inverted, 0);
        slider.resize(slider.sizeHint());
        slider.layout()->activate();
        const QImage image = renderWidget(slider);
        const int x = slider.column()->geometry().center().x();
        const int top = slider.column()->geometry().top();
        // Value 25: the thumb is a quarter from the lower-bound end.
        const int nearLower = inverted ? top + 10 : top + 140;
        // At 25 the thumb's centre is 112.5 down the column of 150 and the fill lies below it, so
        // 140 is filled and 10 is not. Inverted, the centre is at 37.5 and the two points change
        // places.
        const int nearUpper = inverted ? top + 140 : top + 10;
        EXPECT_TRUE(near(image.pixelColor(x, nearLower), accent));
        EXPECT_FALSE(near(image.pixelColor(x, nearUpper), accent));
        EXPECT_EQ(slider.thumbCentre(), inverted ? 37.5 : 112.5);
    }
}

// Hovering grows the thumb to 1.08 with the hover spring (0.2 s, damping 0.75), driven by the
// spring's time; leaving shrinks it the same way; a drag without hovering grows it at once, and
// with animations off hovering does too.
TEST_F(VerticalSliderTest, HoveringGrowsTheThumbWithTheSpringAndADragAtOnce) {
    XQUIStyle::setAnimationsEnabled(true);
    XQUIVerticalSlider slider(std::nullopt, XQBinding<double>::holding(50), {0, 100}, std::nullopt,
                              XQUIVerticalSliderSize::normal, false, 0);
    showAndWait(slider);
    pointer::leave(slider.column());
    // Showing the window may already have started a hover, so the test waits for the thumb to come
    // back to exactly 1.0, where the first case begins.
    ASSERT_TRUE(QTest::qWaitFor([&] { return slider.thumbScale() == 1.0; }, 10000));
    QVariantAnimation* spring = slider.thumbGrowth()->animation();
    const XQUIStyle::Motion motion = XQUIStyle::spring(0.2, 0.75);

    struct Case {
        const char* name;
        bool hover;
        qreal from;
        qreal to;
    };
    // The order matters: leaving starts from the 1.08 that hovering ended on.
    const Case cases[] = {{"hovering", true, 1.0, 1.08}, {"leaving", false, 1.08, 1.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.hover)
            pointer::hover(slider.column(), {5, 5});
        else
            pointer::leave(slider.column());
        ASSERT_EQ(spring->state(), QAbstractAnimation::Running);
        // Pausing stops the clock, so the test picks the moments itself and does not depend on the
        // machine's speed.
        spring->pause();
        EXPECT_EQ(spring->duration(), motion.durationMs);
        EXPECT_EQ(spring->easingCurve(), motion.curve);
        spring->setCurrentTime(0);
        EXPECT_NEAR(slider.thumbScale(), c.from, 1e-9);
        // An eighth of the way in, the scale must have moved but not yet by the full 0.08. A later
        // moment would not do for this check, as a spring with damping 0.75 overshoots its target.
        spring->setCurrentTime(spring->duration() / 8);
        EXPECT_GT(std::abs(slider.thumbScale() - c.from), 0.0);
        EXPECT_LT(std::abs(slider.thumbScale() - c.from), 0.08);
        spring->setCurrentTime(spring->duration());
        EXPECT_NEAR(slider.thumbScale(), c.to, 1e-9);
        // Stopped so that a running state in the next case can only come from that case's own
        // event.
        spring->stop();
    }

    // A press without hovering: the drag alone grows the thumb, at once.
    pointer::press(slider.column(), {5, 20});
    EXPECT_TRUE(slider.isDragging());
    EXPECT_NE(spring->state(), QAbstractAnimation::Running);
    EXPECT_DOUBLE_EQ(slider.thumbScale(), 1.08);
    pointer::release(slider.column(), {5, 20});
    EXPECT_DOUBLE_EQ(slider.thumbScale(), 1.0);

    XQUIStyle::setAnimationsEnabled(false);
    pointer::hover(slider.column(), {5, 5});
    EXPECT_DOUBLE_EQ(slider.thumbScale(), 1.08);
}
