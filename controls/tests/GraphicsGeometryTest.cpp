/*
 * Checks the plain arithmetic behind dials, knobs and sliders: pointer positions turned into
 * angles or values, values turned into fractions, sweeps and thumb offsets, and numbers turned
 * into text. Each test walks a table of inputs and expected results, with SCOPED_TRACE naming the
 * row that failed, so a new edge case is usually one more row. The only state shared between tests
 * is Qt's default locale, which the last test changes and then sets to C.
 */
#include "XQUIGeometry.h"

#include <QLocale>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>

using namespace XQUIGeometry;

namespace {
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();
} // namespace

// Points on an 80 dial, named by the direction seen from the centre (40, 40).
TEST(GraphicsGeometry, AngleFromPoint) {
    struct Case {
        QPointF point;
        bool snap;
        double expected;
    };
    // Gives the point 30 pixels from the centre, the angle counted clockwise from straight up; cos
    // is subtracted because y grows downwards. at(90) is (70, 40).
    auto at = [](double degrees) {
        const double r = degrees * M_PI / 180.0;
        return QPointF(40 + 30 * std::sin(r), 40 - 30 * std::cos(r));
    };
    const Case cases[] = {
        // Exact halves round away from zero: 7.5 / 15 = 0.5 gives 15.
        {{40, 0}, false, 0},   {{80, 40}, false, 90},  {{40, 80}, false, 180},   {{0, 40}, false, -90},
        {{40, 40}, false, 90}, {at(181), false, -179}, {at(359.9), false, -0.1}, {at(7.4), true, 0},
        {at(7.51), true, 15},  {at(352.51), true, 0},  {at(187.51), true, -165}, {at(172.4), true, 165},
    };
    // Angles are folded to between -180 and 180 before snapping: 187.51 becomes -172.49, which
    // over 15 is about -11.5 but just short of it, so it rounds to -11 and gives -165.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.point.x() << "," << c.point.y() << " snap " << c.snap);
        EXPECT_NEAR(angleAtPoint(c.point, 80, c.snap), c.expected, 1e-9);
    }
}

TEST(GraphicsGeometry, FractionClampsAndTreatsOddInputAsZero) {
    struct Case {
        double value, lower, upper, expected;
    };
    for (const Case& c : {Case{0.5, 0, 1, 0.5}, Case{-1, 0, 1, 0}, Case{2, 0, 1, 1}, Case{5, 5, 5, 0},
                          Case{kNaN, 0, 1, 0}, Case{25, 0, 100, 0.25}, Case{0, -kInf, kInf, 0}}) {
        SCOPED_TRACE(testing::Message() << c.value << " in " << c.lower << "..." << c.upper);
        EXPECT_DOUBLE_EQ(fraction(c.value, Range::ordered(c.lower, c.upper)), c.expected);
    }
    // A reversed range is put in order.
    const Range r = Range::ordered(10, 0);
    EXPECT_EQ(r.lower, 0);
    EXPECT_EQ(r.upper, 10);
    EXPECT_DOUBLE_EQ(fraction(2.5, r), 0.25);
}

TEST(GraphicsGeometry, KnobDrag) {
    struct Case {
        double start, travelDown, lower, upper, expected;
    };
    // The rows fix the drag at 0.35 of the range per 100 pixels, upwards being negative: 0.2 +
    // 0.35 = 0.55. A NaN start counts as the lower bound, so in 2...4 it gives 2 + 0.35 * 2 = 2.7.
    for (const Case& c : {Case{0.2, -100, 0, 1, 0.55}, Case{0.2, -1000, 0, 1, 1}, Case{0.2, 1000, 0, 1, 0},
                          Case{3, -50, 3, 3, 3}, Case{1.4, 0, 0, 1, 1}, Case{kNaN, 0, 0, 1, 0},
                          Case{kNaN, -100, 2, 4, 2.7}, Case{-5, 0, 0, 1, 0}}) {
        SCOPED_TRACE(testing::Message() << c.start << " moved " << c.travelDown);
        EXPECT_NEAR(knobDragValue(c.start, c.travelDown, Range::ordered(c.lower, c.upper)), c.expected,
                    1e-12);
    }
    EXPECT_EQ(kKnobArcStart, -130);
    EXPECT_EQ(knobActiveSweep(1), -280);
    EXPECT_EQ(knobActiveSweep(0.5), -140);
    EXPECT_EQ(knobPointerRotation(0), -140);
    EXPECT_EQ(knobPointerRotation(1), 140);
}

TEST(GraphicsGeometry, SliderValuesAndThumb) {
    const Range r{0, 100};
    struct Case {
        double x, width;
        std::optional<double> expected;
    };
    for (const Case& c : {Case{50, 200, 25.0}, Case{150, 200, 75.0}, Case{-10, 200, 0.0},
                          Case{260, 200, 100.0}, Case{10, 0, std::nullopt}, Case{10, -5, std::nullopt},
                          Case{10, kNaN, std::nullopt}, Case{kNaN, 200, 0.0}}) {
        SCOPED_TRACE(testing::Message() << "x " << c.x << " width " << c.width);
        EXPECT_EQ(sliderValue(c.x, c.width, r), c.expected);
    }
    // An infinite range yields no value here, whereas fraction() answers 0 for it.
    EXPECT_EQ(sliderValue(10, 200, Range{-kInf, kInf}), std::nullopt);
    EXPECT_EQ(sliderValue(10, 200, Range{4, 4}), 4.0);
    // The thumb centres on the fill's end but never leaves the track.
    EXPECT_EQ(sliderThumbOffset(200, 16, 100), 92);
    EXPECT_EQ(sliderThumbOffset(200, 16, 0), 0);
    EXPECT_EQ(sliderThumbOffset(200, 16, 200), 184);
    // The track is shorter than the thumb, so the upper limit 10 - 16 = -6 falls below the lower
    // limit; 0 must win.
    EXPECT_EQ(sliderThumbOffset(10, 16, 5), 0);
}

TEST(GraphicsGeometry, VerticalSlider) {
    const Range r{0, 100};
    EXPECT_EQ(verticalSliderValue(37.5, 150, r, false), 75.0);
    EXPECT_EQ(verticalSliderValue(37.5, 150, r, true), 25.0);
    EXPECT_EQ(verticalSliderValue(-20, 150, r, false), 100.0);
    EXPECT_EQ(verticalSliderValue(20, 0, r, false), std::nullopt);
    EXPECT_EQ(verticalThumbCentre(150, 0.25, false), 112.5);
    EXPECT_EQ(verticalThumbCentre(150, 0.25, true), 37.5);
    EXPECT_EQ(verticalThumbTop(150, 10, 150), 140);
    EXPECT_EQ(verticalThumbTop(150, 10, 0), 0);
    struct Case {
        Range range;
        bool inverted;
        std::array<QString, 3> labels;
    };
    // Labels run from top to bottom. The middle of 0...1 is 0.5, which rounds to the even 0
    // without decimals, hence the two zeros.
    for (const Case& c : {Case{{0, 100}, false, {"100", "50", "0"}}, Case{{0, 100}, true, {"0", "50", "100"}},
                          Case{{0, 1}, false, {"1", "0", "0"}}, Case{{7, 7}, false, {"7", "7", "7"}},
                          Case{{-50, 50}, false, {"50", "0", "-50"}}}) {
        SCOPED_TRACE(testing::Message()
                     << c.range.lower << "..." << c.range.upper << " inverted " << c.inverted);
        EXPECT_EQ(verticalScaleLabels(c.range, c.inverted), c.labels);
    }
}

TEST(GraphicsGeometry, FixedTextsIgnoreTheLocale) {
    QLocale::setDefault(QLocale(QLocale::Italian, QLocale::Italy));
    struct Case {
        double value;
        int decimals;
        const char* expected;
    };
    // 0.5, 2.5, 0.25 and -3.75 are exact in binary, so they are true ties and go to the even
    // digit. A small negative keeps its sign, as -0.04 shows.
    for (const Case& c : {Case{3, 1, "3.0"}, Case{-0.04, 1, "-0.0"}, Case{0.5, 0, "0"}, Case{1.5, 0, "2"},
                          Case{2.5, 0, "2"}, Case{0.25, 1, "0.2"}, Case{1234567.0, 1, "1234567.0"},
                          Case{-3.75, 1, "-3.8"}, Case{kNaN, 1, "nan"}}) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(fixed(c.value, c.decimals), QString::fromLatin1(c.expected));
    }
    // The default locale is process-wide; left Italian, it would reach the tests that run
    // afterwards.
    QLocale::setDefault(QLocale::c());
}
