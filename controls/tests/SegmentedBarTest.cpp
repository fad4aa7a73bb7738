/*
 * Drives the segmented bars, one with a single selection and one with a set, by simulated mouse
 * and keyboard. Each test keeps the selection in a local variable that the bar reads and writes
 * through a binding, so a tap is checked by what arrives in that variable. Geometry, colours and
 * hover state are then asked of the bar itself. Most tests show the bar and wait for its window
 * first, since the clicks aim at segment positions that the layout decides. The last test holds
 * the marker animation still and renders the bar at chosen times.
 */
#include "TestSupport.h"
#include "XQUILabelColumn.h"
#include "XQUISegmentedBar.h"

#include <QMouseEvent>
#include <QTest>
#include <QVariantAnimation>

class SegmentedBarTest : public ControlTest {
protected:
    // The segment's rectangle is in the bar's coordinates while the event goes to the group inside
    // it, so the group's position is subtracted. With the group at x = 108, a centre at 137 in the
    // bar becomes 29 in the group. This needs the group to be a direct child of the bar.
    void click(XQUISegmentedBarBase& bar, int index) {
        QTest::mouseClick(bar.segmentGroup(), Qt::LeftButton, {},
                          bar.segmentRect(index).center() - bar.segmentGroup()->pos());
    }
    void hover(XQUISegmentedBarBase& bar, int index) {
        QTest::mouseMove(bar.segmentGroup(), bar.segmentRect(index).center() - bar.segmentGroup()->pos());
    }
    // The order matters: the tests click by index and compare by name, so index 1 has to stay
    // "Fixed Cart".
    const QStringList options{QStringLiteral("Percent"), QStringLiteral("Fixed Cart"),
                              QStringLiteral("Fixed Product")};
};

TEST_F(SegmentedBarTest, EveryTapWritesAlsoOnTheSelectedSegment) {
    QString selection = QStringLiteral("Percent");
    QStringList writes;
    // The setter logs every write, because the selection alone could not show the second tap,
    // which writes the value it already has.
    XQUISegmentedBar bar(QStringLiteral("Type"), options,
                         XQBinding<QString>([&] { return selection; },
                                            [&](const QString& v) {
                                                selection = v;
                                                writes << v;
                                            }),
                         XQUISegmentedBarSize::small, 100);
    bar.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));
    click(bar, 1);
    EXPECT_EQ(selection, QStringLiteral("Fixed Cart"));
    click(bar, 1);
    EXPECT_EQ(writes, (QStringList{QStringLiteral("Fixed Cart"), QStringLiteral("Fixed Cart")}));
    EXPECT_TRUE(bar.isSelected(QStringLiteral("Fixed Cart")));
    EXPECT_EQ(bar.segmentTextColor(1), XQUIStyle::color(XQUIColor::accent));
    EXPECT_EQ(bar.segmentTextColor(0), XQUIStyle::color(XQUIColor::secondary));
}

TEST_F(SegmentedBarTest, HoverFillNeverOnTheSelectedSegment) {
    QString selection = QStringLiteral("Percent");
    XQUISegmentedBar bar(std::nullopt, options, XQBinding<QString>::to(selection),
                         XQUISegmentedBarSize::normal, 0);
    bar.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));
    hover(bar, 0);
    // Hovering is still recorded on the selected segment; only the fill is withheld there.
    EXPECT_EQ(bar.hoveredOption(), QStringLiteral("Percent"));
    EXPECT_FALSE(bar.showsHoverFill(0));
    hover(bar, 2);
    EXPECT_TRUE(bar.showsHoverFill(2));
    // Sent by hand, so that the result does not depend on where the real pointer is.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(bar.segmentGroup(), &leave);
    EXPECT_EQ(bar.hoveredOption(), std::nullopt);
}

TEST_F(SegmentedBarTest, SelectionNamingNoOptionSelectsNothing) {
    // Differs from the option "Percent" only in its first letter's case, so this also shows that
    // options are matched exactly.
    QString selection = QStringLiteral("percent");
    XQUISegmentedBar bar(std::nullopt, options, XQBinding<QString>::to(selection),
                         XQUISegmentedBarSize::small, 0);
    bar.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));
    for (int i = 0; i < options.size(); ++i) {
        EXPECT_FALSE(bar.isSelected(options[i]));
        EXPECT_EQ(bar.segmentTextColor(i), XQUIStyle::color(XQUIColor::secondary));
        // With nothing selected no segment is exempt from the hover fill, not even the first.
        hover(bar, i);
        EXPECT_TRUE(bar.showsHoverFill(i));
    }
}

TEST_F(SegmentedBarTest, LabelColumnAndMinimumWidths) {
    QString selection;
    // No label and an empty label differ: without one there is no column, the group starts at 0
    // and the width of 100 goes unused. An empty string keeps the column, and the group starts at
    // 108, which is 100 plus a gap of 8.
    XQUISegmentedBar noLabel(std::nullopt, {QStringLiteral("A")}, XQBinding<QString>::to(selection),
                             XQUISegmentedBarSize::small, 100);
    XQUISegmentedBar emptyLabel(QString(), {QStringLiteral("A")}, XQBinding<QString>::to(selection),
                                XQUISegmentedBarSize::normal, 100);
    noLabel.show();
    emptyLabel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&emptyLabel));
    EXPECT_EQ(noLabel.labelColumn(), nullptr);
    EXPECT_EQ(noLabel.segmentGroup()->x(), 0);
    ASSERT_NE(emptyLabel.labelColumn(), nullptr);
    EXPECT_EQ(emptyLabel.labelColumn()->width(), 100);
    EXPECT_EQ(emptyLabel.segmentGroup()->x(), 108);
    // The text "A" is narrower than either minimum, so these widths are the minimums themselves:
    // 45 for the small size and 55 for the normal one.
    EXPECT_EQ(noLabel.segmentRect(0).width(), 45);
    EXPECT_EQ(emptyLabel.segmentRect(0).width(), 55);

    // Text wider than the minimum stretches its segment. This bar is never shown, so its
    // rectangles have to be right before any window appears.
    XQUISegmentedBar longOption(std::nullopt, {QStringLiteral("A much longer option text")},
                                XQBinding<QString>::to(selection), XQUISegmentedBarSize::small, 0);
    EXPECT_GT(longOption.segmentRect(0).width(), 45);
}

TEST_F(SegmentedBarTest, EmptyOptionsDrawOnlyTheContainer) {
    QString selection;
    XQUISegmentedBar bar(QStringLiteral("Type"), {}, XQBinding<QString>::to(selection),
                         XQUISegmentedBarSize::small, 100);
    // The width is just the group's padding, 2 px on each side. The height stays above 4, so an
    // empty bar does not collapse to its padding.
    EXPECT_EQ(bar.segmentGroup()->sizeHint().width(), 4);
    EXPECT_GT(bar.segmentGroup()->sizeHint().height(), 4);
}

TEST_F(SegmentedBarTest, MultipleBarTogglesWithoutLimits) {
    QSet<QString> selection{QStringLiteral("Fixed Cart")};
    int writes = 0;
    // The first tap takes away the only selected option, so the set may become empty. The next
    // three add one option each until all are selected, so there is no upper limit either. Four
    // taps give four writes.
    XQUIMultiSegmentedBar bar(std::nullopt, options,
                              XQBinding<QSet<QString>>([&] { return selection; },
                                                       [&](const QSet<QString>& v) {
                                                           selection = v;
                                                           ++writes;
                                                       }),
                              XQUISegmentedBarSize::small, 0);
    bar.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));
    click(bar, 1);
    EXPECT_TRUE(selection.isEmpty());
    click(bar, 0);
    click(bar, 1);
    click(bar, 2);
    EXPECT_EQ(selection, QSet<QString>(options.begin(), options.end()));
    EXPECT_EQ(writes, 4);
}

TEST_F(SegmentedBarTest, KeyboardMovesBetweenSegmentsAndTaps) {
    QString selection = QStringLiteral("Percent");
    XQUISegmentedBar bar(std::nullopt, options, XQBinding<QString>::to(selection),
                         XQUISegmentedBarSize::small, 0);
    bar.show();
    bar.activateWindow();
    // A widget gets the keyboard focus only in an active window, so the wait for this comes before
    // setFocus takes effect.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&bar));
    bar.segmentGroup()->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar.segmentGroup()->hasFocus(); }));
    // The arrows move the keyboard's place without writing anything. Counted from the first
    // segment, the three presses lead to 1, 2 and 2; if the last one wrapped round, Space would
    // write "Percent" instead of "Fixed Product".
    QTest::keyClick(bar.segmentGroup(), Qt::Key_Right);
    QTest::keyClick(bar.segmentGroup(), Qt::Key_Right);
    QTest::keyClick(bar.segmentGroup(), Qt::Key_Right); // stays on the last segment
    EXPECT_EQ(selection, QStringLiteral("Percent"));
    QTest::keyClick(bar.segmentGroup(), Qt::Key_Space);
    EXPECT_EQ(selection, QStringLiteral("Fixed Product"));
    // From index 2 back to 1, where Return taps just as Space does.
    QTest::keyClick(bar.segmentGroup(), Qt::Key_Left);
    QTest::keyClick(bar.segmentGroup(), Qt::Key_Return);
    EXPECT_EQ(selection, QStringLiteral("Fixed Cart"));
}

// A bar of fixed width with symbols, as the window's tab picker: the segments share the width
// equally, every symbol has one size, and each symbol with its text is centred in its segment.
TEST_F(SegmentedBarTest, FixedWidthWithSymbolsSharesTheGroupAndCentresEachSegment) {
    QString selected = QStringLiteral("Coupons");
    const QStringList tabs{QStringLiteral("Products"), QStringLiteral("Coupons"), QStringLiteral("Search")};
    XQUISegmentedBar bar(
        std::nullopt, tabs,
        XQBinding<QString>([&] { return selected; }, [&](const QString& v) { selected = v; }),
        XQUISegmentedBarSize::normal, 0);
    // Symbols belong to the options by position, so this list has to keep the order of the tabs.
    bar.setSymbols(
        {QStringLiteral("tag.fill"), QStringLiteral("ticket.fill"), QStringLiteral("magnifyingglass")});
    // After padding and gaps 301 leaves 293 px, which three segments cannot share evenly: they
    // come out as two of 98 and one of 97. Hence the tolerance of 1 px between widths below, while
    // their sum must still be exact.
    bar.setGroupWidth(301);
    // Wider than the group, to show that the group keeps its set width and does not fill the bar.
    bar.resize(400, bar.sizeHint().height());
    bar.show();
    QCoreApplication::processEvents();

    EXPECT_EQ(bar.segmentGroup()->width(), 301);
    const QFontMetrics fm(bar.segmentGroup()->font());
    int shares = 0;
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const QRect segment = bar.segmentRect(i);
        const QRect symbol = bar.symbolRect(i);
        shares += segment.width();
        EXPECT_LE(std::abs(segment.width() - bar.segmentRect(0).width()), 1);
        EXPECT_EQ(symbol.size(), bar.symbolRect(0).size());
        EXPECT_TRUE(segment.contains(symbol));
        EXPECT_EQ(symbol.center().y(), segment.center().y());
        // The content is the symbol, a gap of 4 px and the text. The space before it and the space
        // after it may differ by 2 px, which leaves room for halves rounded to whole pixels and
        // for QRect::right() lying one pixel inside the edge.
        const int contentRight = symbol.right() + 4 + fm.horizontalAdvance(tabs[i]);
        EXPECT_LE(std::abs((symbol.left() - segment.left()) - (segment.right() - contentRight)), 2);
    }
    // 2 px of padding on each side of the group and 2 px between segments.
    EXPECT_EQ(shares, 301 - 4 - 4);

    // The symbol takes the text's colour: the accent on the selected segment.
    const QImage image = bar.grab().toImage();
    const QColor accent = XQUIStyle::color(XQUIColor::accent, &bar);
    const QRect symbol = bar.symbolRect(1);
    bool accentInSymbol = false;
    for (int y = symbol.top(); y <= symbol.bottom(); ++y)
        for (int x = symbol.left(); x <= symbol.right(); ++x) {
            // One pixel within these limits is enough, since the smoothed edges of a symbol blend
            // with the ground. The limits describe a strong blue, so an accent of another hue
            // needs other ones. Widget coordinates serve as image coordinates here, which holds at
            // a device pixel ratio of 1.
            const QColor c(image.pixel(x, y));
            accentInSymbol |= c.blue() > 180 && c.red() < 80;
        }
    EXPECT_TRUE(accentInSymbol) << accent.name().toStdString();
}

// A marker of the multiple bar pops in and out with the tap's spring: it grows from its segment's
// centre while it fades in, and shrinks while it fades out. The transition is driven by hand.
TEST_F(SegmentedBarTest, MultipleBarMarkersScaleAndFadeWithTheSpring) {
    XQUIStyle::setAnimationsEnabled(true);
    QSet<QString> selection{QStringLiteral("Percent")};
    XQUIMultiSegmentedBar bar(std::nullopt, options, XQBinding<QSet<QString>>::to(selection),
                              XQUISegmentedBarSize::normal, 0);
    bar.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));
    // What a bar shows at creation needs no transition.
    EXPECT_EQ(bar.markerTransition(0), nullptr);
    EXPECT_DOUBLE_EQ(bar.markerScale(0), 1.0);
    EXPECT_DOUBLE_EQ(bar.markerOpacity(0), 1.0);
    EXPECT_DOUBLE_EQ(bar.markerOpacity(1), 0.0);

    // A point of the marker clear of the text: near the segment's leading edge, mid-height.
    const auto markerPixel = [&](int index) {
        const QRect r = bar.segmentRect(index);
        return renderWidget(bar).pixel(r.left() + 3, r.center().y());
    };
    // Segment 1 is not selected yet, so this is the bare ground, which both cases below are
    // compared with.
    const QRgb without = markerPixel(1);

    struct Case {
        int option;
        qreal fromScale; // at the transition's start
        qreal toScale;   // at its end
    };
    // The order follows the starting selection: option 1 is not in the set, so its tap brings a
    // marker in; option 0 is, so its tap takes one out. The start value serves for scale and
    // opacity alike, as does the end value.
    const Case cases[] = {{1, 0.0, 1.0}, {0, 1.0, 0.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option);
        click(bar, c.option);
        QVariantAnimation* transition = bar.markerTransition(c.option);
        ASSERT_NE(transition, nullptr);
        // Held before any further events are processed, so what is rendered depends only on the
        // times set below.
        transition->pause();
        // The tap's spring: response 0.2 s, damping 0.75.
        const XQUIStyle::Motion spring = XQUIStyle::spring(0.2, 0.75);
        EXPECT_EQ(transition->duration(), spring.durationMs);
        EXPECT_EQ(transition->easingCurve(), spring.curve);

        transition->setCurrentTime(0);
        EXPECT_NEAR(bar.markerScale(c.option), c.fromScale, 1e-9);
        EXPECT_NEAR(bar.markerOpacity(c.option), c.fromScale, 1e-9);
        const QRgb atStart = markerPixel(c.option);

        // A spring with a damping below 1 can run past its target later on, so the strict limits
        // of 0 and 1 are meant for this early moment and not for the whole run.
        transition->setCurrentTime(transition->duration() / 4);
        const qreal quarter = bar.markerScale(c.option);
        EXPECT_GT(quarter, 0.0);
        EXPECT_LT(quarter, 1.0);
        EXPECT_GT(bar.markerOpacity(c.option), 0.0);
        EXPECT_LT(bar.markerOpacity(c.option), 1.0);

        transition->setCurrentTime(transition->duration());
        EXPECT_NEAR(bar.markerScale(c.option), c.toScale, 1e-9);
        EXPECT_NEAR(bar.markerOpacity(c.option), c.toScale, 1e-9);
        const QRgb atEnd = markerPixel(c.option);
        // Drawn: the marker's fill shows at the end of an insertion and at the start of a removal.
        EXPECT_NE(atStart, atEnd);
        // The end without a marker must look like the bare ground: the start for option 1, which
        // grows from 0, and the end for option 0, which shrinks to 0.
        EXPECT_EQ(c.toScale == 0.0 ? atEnd : atStart, without);
    }
}
