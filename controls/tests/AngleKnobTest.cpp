#include "GraphicsTestSupport.h"
#include "XQUIAngleControl.h"
#include "XQUIKnobControl.h"

#include <QVariantAnimation>
#include <cmath>
#include <functional>
#include <limits>
#include <vector>

class AngleControlTest : public ControlTest {};

// Drags start on the handle; the angle follows only after 10 px of travel; Ctrl snaps.
TEST_F(AngleControlTest, DragsFromTheHandle) {
    double angle = 0;
    int writes = 0;
    XQUIAngleControl dial(XQBinding<double>([&] { return angle; },
                                            [&](const double& v) {
                                                angle = v;
                                                ++writes;
                                            }),
                          XQUIAngleControlSize::normal, std::nullopt);
    showAndWait(dial);
    ASSERT_EQ(dial.diameter(), 80);
    const QPointF origin((dial.width() - 80) / 2.0, (dial.height() - 80) / 2.0);
    const QPointF handle = origin + dial.handleCentre();
    EXPECT_NEAR(handle.x(), origin.x() + 40, 1e-9);
    EXPECT_NEAR(handle.y(), origin.y(), 1e-9);

    // A short drag changes nothing.
    pointer::press(&dial, handle);
    pointer::drag(&dial, handle + QPointF(6, 5));
    EXPECT_EQ(writes, 0);
    // Past 10 px the pointer's direction from the centre sets the angle: right of the centre is 90.
    pointer::drag(&dial, origin + QPointF(80, 40));
    EXPECT_NEAR(angle, 90, 1e-9);
    // Ctrl snaps to 15 degrees.
    const double r = 187.5 * M_PI / 180;
    pointer::drag(&dial, origin + QPointF(40 + 30 * std::sin(r), 40 - 30 * std::cos(r)), Qt::ControlModifier);
    EXPECT_NEAR(angle, -165, 1e-9);
    pointer::release(&dial, origin);

    // A press away from the handle does not drag.
    angle = 0;
    writes = 0;
    pointer::press(&dial, origin + QPointF(40, 80));
    pointer::drag(&dial, origin + QPointF(0, 40));
    pointer::release(&dial, origin + QPointF(0, 40));
    EXPECT_EQ(writes, 0);
}

// Moves that snap to one value write it once; a move to a new value writes again.
TEST_F(AngleControlTest, MovesThatSnapToOneValueWriteOnce) {
    double angle = 0;
    std::vector<double> written;
    XQUIAngleControl dial(XQBinding<double>([&] { return angle; },
                                            [&](const double& v) {
                                                angle = v;
                                                written.push_back(v);
                                            }),
                          XQUIAngleControlSize::normal, std::nullopt);
    showAndWait(dial);
    const QPointF origin((dial.width() - 80) / 2.0, (dial.height() - 80) / 2.0);
    const auto at = [&](double degrees) {
        const double r = degrees * M_PI / 180;
        return origin + QPointF(40 + 30 * std::sin(r), 40 - 30 * std::cos(r));
    };
    pointer::press(&dial, origin + dial.handleCentre());
    // Four moves between 40 and 50 degrees all snap to 45.
    for (const double degrees : {40.0, 43.0, 47.0, 50.0})
        pointer::drag(&dial, at(degrees), Qt::ControlModifier);
    EXPECT_EQ(written, std::vector<double>{45});
    pointer::drag(&dial, at(62), Qt::ControlModifier);
    EXPECT_EQ(written, (std::vector<double>{45, 60}));
    pointer::release(&dial, at(62));
}

TEST_F(AngleControlTest, SizesAndCustomDiameters) {
    struct Case {
        XQUIAngleControlSize size;
        std::optional<qreal> custom;
        qreal diameter, ring, handle, tickCentre;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (const Case& c : {Case{XQUIAngleControlSize::normal, std::nullopt, 80, 4, 12, 34},
                          Case{XQUIAngleControlSize::small, std::nullopt, 50, 2.5, 8, 21},
                          Case{XQUIAngleControlSize::small, 120, 120, 2.5, 8, 56},
                          Case{XQUIAngleControlSize::normal, 0, 0, 4, 12, -6},
                          Case{XQUIAngleControlSize::normal, -5, 0, 4, 12, -6},
                          Case{XQUIAngleControlSize::normal, nan, 0, 4, 12, -6}}) {
        SCOPED_TRACE(testing::Message() << "custom " << c.custom.value_or(-1));
        XQUIAngleControl dial(XQBinding<double>::holding(0), c.size, c.custom);
        EXPECT_EQ(dial.diameter(), c.diameter);
        EXPECT_EQ(dial.ringWidth(), c.ring);
        EXPECT_EQ(dial.handleDiameter(), c.handle);
        EXPECT_EQ(dial.diameter() / 2 - dial.tickInset(), c.tickCentre);
        if (c.diameter == 0) {
            EXPECT_EQ(dial.sizeHint(), QSize(0, 0));
        }
    }
    XQUIAngleControl normal(XQBinding<double>::holding(0), XQUIAngleControlSize::normal, std::nullopt);
    EXPECT_EQ(normal.tickLength(0), 8);
    EXPECT_EQ(normal.tickLength(3), 6);
    EXPECT_EQ(normal.tickLength(1), 4);
    EXPECT_EQ(normal.tickLength(18), 8);
}

// The handle is drawn in the accent colour at the bound angle.
TEST_F(AngleControlTest, HandleSitsAtTheAngle) {
    XQUIAngleControl dial(XQBinding<double>::holding(90), XQUIAngleControlSize::normal, std::nullopt);
    dial.resize(dial.sizeHint());
    const QImage image = renderWidget(dial);
    const QColor accent = XQUIStyle::color(XQUIColor::accent);
    const QPointF origin((dial.width() - 80) / 2.0, (dial.height() - 80) / 2.0);
    EXPECT_TRUE(near(image.pixelColor((origin + QPointF(80, 40)).toPoint()), accent));
    EXPECT_FALSE(near(image.pixelColor((origin + QPointF(40, 0)).toPoint()), accent));
}

class KnobControlTest : public ControlTest {};

namespace {

struct KnobFixture {
    double value;
    int writes = 0;
    XQUIKnobControl knob;
    KnobFixture(double initial, XQUIGeometry::Range range, std::optional<double> defaultValue = std::nullopt,
                std::optional<qreal> custom = std::nullopt,
                XQUIKnobControlSize size = XQUIKnobControlSize::normal)
        : value(initial), knob(QStringLiteral("Gain"),
                               XQBinding<double>([this] { return value; },
                                                 [this](const double& v) {
                                                     value = v;
                                                     ++writes;
                                                 }),
                               range, defaultValue, size, custom, 50) {
        showAndWait(knob);
    }
    QPointF centre() const { return QRectF(knob.knob()->rect()).center(); }
};

} // namespace

TEST_F(KnobControlTest, VerticalDragFromTheStartValue) {
    KnobFixture f(0.2, {0, 1});
    QWidget* k = f.knob.knob();
    pointer::press(k, f.centre());
    EXPECT_EQ(f.writes, 0);
    pointer::drag(k, f.centre() + QPointF(30, -100)); // sideways travel is ignored
    EXPECT_NEAR(f.value, 0.55, 1e-12);
    EXPECT_TRUE(f.knob.isDragging());
    ASSERT_NE(f.knob.readout(), nullptr);
    EXPECT_EQ(f.knob.readoutText(), QStringLiteral("0.6"));
    pointer::drag(k, f.centre() + QPointF(0, -1000));
    EXPECT_EQ(f.value, 1);
    const int writes = f.writes;
    pointer::drag(k, f.centre() + QPointF(0, -1200)); // already at the bound: no write
    EXPECT_EQ(f.writes, writes);
    pointer::release(k, f.centre());
    EXPECT_FALSE(f.knob.isDragging());

    // The next drag starts from the value as it is now.
    pointer::press(k, f.centre());
    pointer::drag(k, f.centre() + QPointF(0, 100));
    EXPECT_NEAR(f.value, 0.65, 1e-12);
    pointer::release(k, f.centre());
}

// A value set from outside is drawn clamped and left as it is until the user touches the knob.
TEST_F(KnobControlTest, OutsideValueStaysUntilTouched) {
    KnobFixture f(1.4, {0, 1});
    EXPECT_EQ(f.knob.fraction(), 1);
    f.knob.refresh();
    pointer::hover(f.knob.knob(), f.centre());
    EXPECT_EQ(f.knob.readoutText(), QStringLiteral("1.4"));
    EXPECT_EQ(f.writes, 0);
    pointer::press(f.knob.knob(), f.centre());
    pointer::drag(f.knob.knob(), f.centre() + QPointF(0, 2));
    EXPECT_EQ(f.value, 1);

    KnobFixture nanKnob(std::numeric_limits<double>::quiet_NaN(), {2, 4});
    EXPECT_EQ(nanKnob.knob.fraction(), 0);
    pointer::press(nanKnob.knob.knob(), nanKnob.centre());
    pointer::drag(nanKnob.knob.knob(), nanKnob.centre() + QPointF(0, -100));
    EXPECT_NEAR(nanKnob.value, 2.7, 1e-12);
}

TEST_F(KnobControlTest, DoubleClickRestoresTheDefaultUnclamped) {
    KnobFixture f(0.3, {0, 1}, 1.5);
    pointer::doubleClick(f.knob.knob(), f.centre());
    EXPECT_EQ(f.value, 1.5);
    KnobFixture none(0.3, {0, 1});
    pointer::doubleClick(none.knob.knob(), none.centre());
    EXPECT_EQ(none.value, 0.3);
    EXPECT_EQ(none.writes, 0);
}

// Hit testing is round: the corner of the frame is not the knob.
TEST_F(KnobControlTest, HoverShowsTheReadoutAboveTheKnob) {
    KnobFixture f(3, {0, 10});
    QWidget* k = f.knob.knob();
    pointer::hover(k, QPointF(1, 1));
    EXPECT_FALSE(f.knob.isHovered());
    EXPECT_EQ(f.knob.readout(), nullptr);
    pointer::hover(k, f.centre());
    ASSERT_NE(f.knob.readout(), nullptr);
    EXPECT_EQ(f.knob.readoutText(), QStringLiteral("3.0"));
    // Outside the layout: a child of the window, centred d + 10 above the knob's centre.
    EXPECT_EQ(f.knob.readout()->parentWidget(), f.knob.window());
    const QPointF knobCentre = QPointF(k->mapTo(f.knob.window(), QPoint(0, 0))) + f.centre();
    const QRectF readout = QRectF(f.knob.readout()->geometry());
    EXPECT_NEAR(readout.center().x(), knobCentre.x(), 1.0);
    EXPECT_NEAR(readout.center().y(), knobCentre.y() - 50, 2.0);
    pointer::leave(k);
    EXPECT_EQ(f.knob.readout(), nullptr);
    EXPECT_EQ(f.writes, 0);
}

TEST_F(KnobControlTest, SizesAndCustomDiameters) {
    struct Case {
        XQUIKnobControlSize size;
        std::optional<qreal> custom;
        qreal frame, cap, lift;
    };
    for (const Case& c :
         {Case{XQUIKnobControlSize::normal, std::nullopt, 46, 32, 50},
          Case{XQUIKnobControlSize::small, std::nullopt, 32, 21, 34},
          Case{XQUIKnobControlSize::small, 60, 66, 55, 68}, Case{XQUIKnobControlSize::normal, 30, 36, 22, 40},
          Case{XQUIKnobControlSize::normal, 0, 0, 0, 10}}) {
        SCOPED_TRACE(testing::Message() << "custom " << c.custom.value_or(-1));
        XQUIKnobControl knob(std::nullopt, XQBinding<double>::holding(0), {0, 1}, std::nullopt, c.size,
                             c.custom, 0);
        EXPECT_EQ(knob.frameSide(), c.frame);
        EXPECT_EQ(knob.capDiameter(), c.cap);
        EXPECT_EQ(knob.readoutLift(), c.lift);
        EXPECT_EQ(knob.knob() == nullptr, c.frame == 0);
    }
}

// The active arc runs clockwise from the lower left: at half it has passed the top.
TEST_F(KnobControlTest, ArcEndsFollowTheValue) {
    auto arcPixel = [](double value, double degreesClockwiseFromRight) {
        XQUIKnobControl knob(std::nullopt, XQBinding<double>::holding(value), {0, 1}, std::nullopt,
                             XQUIKnobControlSize::normal, 80.0, 0);
        knob.resize(knob.sizeHint());
        knob.layout()->activate();
        QImage image = renderWidget(knob);
        const QPointF c = QPointF(knob.knob()->geometry().topLeft()) + QRectF(knob.knob()->rect()).center();
        const double r = degreesClockwiseFromRight * M_PI / 180;
        return image.pixelColor((c + QPointF(40 * std::cos(r), 40 * std::sin(r))).toPoint());
    };
    const QColor accent = XQUIStyle::color(XQUIColor::accent);
    EXPECT_TRUE(near(arcPixel(0.5, 135), accent, 40));  // near the start
    EXPECT_TRUE(near(arcPixel(0.5, 260), accent, 40));  // before the top
    EXPECT_FALSE(near(arcPixel(0.5, 340), accent, 40)); // past the end (270)
    EXPECT_FALSE(near(arcPixel(0.0, 150), accent, 40)); // nothing at zero
    EXPECT_TRUE(near(arcPixel(1.0, 400), accent, 40));  // the whole arc
    EXPECT_FALSE(near(arcPixel(1.0, 90), accent, 40));  // the gap below
}

// The bound value changes at once; the drawn arc and cap follow on a 0.1 s ease-out, for a drag's
// step and a change from outside alike, and on the reset's spring after a double click.
TEST_F(KnobControlTest, TurnFollowsTheValueOnItsCurve) {
    XQUIStyle::setAnimationsEnabled(true);
    KnobFixture f(0.2, {0, 1}, 0.9, 80.0);
    EXPECT_DOUBLE_EQ(f.knob.drawnFraction(), 0.2);
    QWidget* k = f.knob.knob();
    // The pixel on the track at a fraction of the arc.
    const auto accentAt = [&](double fraction) {
        const QImage image = renderWidget(f.knob);
        const QPointF c = QPointF(k->geometry().topLeft()) + QRectF(k->rect()).center();
        const double r = (130 + 280 * fraction) * M_PI / 180;
        return near(image.pixelColor((c + QPointF(40 * std::cos(r), 40 * std::sin(r))).toPoint()),
                    XQUIStyle::color(XQUIColor::accent), 40);
    };

    struct Case {
        const char* name;
        std::function<void()> change;
        double value; // bound at once
        double from;  // drawn at the motion's start
        XQUIStyle::Motion motion;
    };
    const Case cases[] = {
        {"drag step",
         [&] {
             pointer::press(k, f.centre());
             pointer::drag(k, f.centre() + QPointF(0, -100));
         },
         0.55, 0.2, XQUIStyle::easeOut(0.1)},
        {"outside change",
         [&] {
             pointer::release(k, f.centre());
             f.value = 0.1;
             f.knob.refresh();
         },
         0.1, 0.55, XQUIStyle::easeOut(0.1)},
        {"double click", [&] { pointer::doubleClick(k, f.centre()); }, 0.9, 0.1,
         XQUIStyle::spring(0.25, 0.65)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.change();
        EXPECT_NEAR(f.value, c.value, 1e-12);
        const int writes = f.writes;
        QVariantAnimation* turn = f.knob.turnTransition();
        ASSERT_NE(turn, nullptr);
        ASSERT_EQ(turn->state(), QAbstractAnimation::Running);
        turn->pause();
        EXPECT_EQ(turn->duration(), c.motion.durationMs);
        EXPECT_EQ(turn->easingCurve(), c.motion.curve);

        turn->setCurrentTime(0);
        EXPECT_NEAR(f.knob.drawnFraction(), c.from, 1e-9);
        // The arc ends where the drawn fraction does: a point of the track between the two
        // ends is lit only once the arc reaches past it.
        const double probe = std::max(c.from, c.value) - 0.05;
        EXPECT_EQ(accentAt(probe), c.from > c.value);

        turn->setCurrentTime(turn->duration() / 2);
        const double middle = f.knob.drawnFraction();
        EXPECT_GT(std::abs(middle - c.from), 0.0);
        EXPECT_LT(std::abs(middle - c.from), std::abs(c.value - c.from) * 1.2);

        turn->setCurrentTime(turn->duration());
        EXPECT_NEAR(f.knob.drawnFraction(), c.value, 1e-9);
        EXPECT_EQ(accentAt(probe), c.value > c.from);
        // Only what is drawn moved.
        EXPECT_EQ(f.writes, writes);
        EXPECT_NEAR(f.value, c.value, 1e-12);
    }
}

// The readout fades in and grows from 0.9 on its spring when the pointer comes, stays while a drag
// goes on outside the knob, and fades out once the pointer has left and no drag is under way.
TEST_F(KnobControlTest, ReadoutFadesInAndOutOnItsSpring) {
    XQUIStyle::setAnimationsEnabled(true);
    KnobFixture f(3, {0, 10});
    QWidget* k = f.knob.knob();
    EXPECT_EQ(f.knob.readout(), nullptr);
    const XQUIStyle::Motion motion = XQUIStyle::spring(0.15, 0.75);

    struct Case {
        const char* name;
        std::function<void()> change;
        qreal from, to;
    };
    const Case cases[] = {
        {"pointer comes", [&] { pointer::hover(k, f.centre()); }, 0.0, 1.0},
        {"pointer leaves", [&] { pointer::leave(k); }, 1.0, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.change();
        QVariantAnimation* spring = f.knob.readoutTransition();
        ASSERT_NE(spring, nullptr);
        ASSERT_EQ(spring->state(), QAbstractAnimation::Running);
        spring->pause();
        EXPECT_EQ(spring->duration(), motion.durationMs);
        EXPECT_EQ(spring->easingCurve(), motion.curve);

        spring->setCurrentTime(0);
        EXPECT_NEAR(f.knob.readoutOpacity(), c.from, 1e-9);
        EXPECT_NEAR(f.knob.readoutScale(), 0.9 + 0.1 * c.from, 1e-9);
        // Shown through its whole motion, also while it fades out.
        ASSERT_NE(f.knob.readout(), nullptr);
        EXPECT_EQ(f.knob.readoutText(), QStringLiteral("3.0"));

        spring->setCurrentTime(spring->duration() / 4);
        EXPECT_GT(f.knob.readoutOpacity(), 0.0);
        EXPECT_LT(f.knob.readoutOpacity(), 1.0);
        EXPECT_GT(f.knob.readoutScale(), 0.9);
        EXPECT_LT(f.knob.readoutScale(), 1.0);
        ASSERT_NE(f.knob.readout(), nullptr);

        spring->setCurrentTime(spring->duration());
        EXPECT_NEAR(f.knob.readoutOpacity(), c.to, 1e-9);
        EXPECT_NEAR(f.knob.readoutScale(), 0.9 + 0.1 * c.to, 1e-9);
        EXPECT_EQ(f.knob.readout() != nullptr, c.to > 0);
    }

    // A drag keeps it when the pointer leaves; the end of the drag outside lets it go.
    pointer::hover(k, f.centre());
    pointer::press(k, f.centre());
    pointer::drag(k, f.centre() + QPointF(0, -40));
    pointer::leave(k);
    EXPECT_TRUE(f.knob.isDragging());
    EXPECT_EQ(f.knob.readoutTransition()->endValue().toReal(), 1.0);
    ASSERT_NE(f.knob.readout(), nullptr);
    pointer::release(k, QPointF(-200, -200));
    EXPECT_EQ(f.knob.readoutTransition()->endValue().toReal(), 0.0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.knob.readout() == nullptr; }, 10000));
    EXPECT_EQ(f.knob.readoutOpacity(), 0.0);
    EXPECT_EQ(f.writes, 1);
}
