/*
 * Checks the drop area's look, motion, text and clicks, then the position values and the grid that
 * picks one. State is set through setters, bindings or pointer events, and read back through
 * accessors or from pixels of a rendered widget. The drop area tests compare colours with
 * XQUIStyle, so they follow the palette, while opacities and durations are written out here. The
 * grid tests keep the selection in a local variable behind a binding, which shows both what the
 * grid writes and what it reads.
 */
#include "GraphicsTestSupport.h"
#include "XQDecode.h"
#include "XQSymbol.h"
#include "XQUIDropArea.h"
#include "XQUIPositionGrid.h"
#include "XQUIStyle.h"

#include <QVariantAnimation>
#include <functional>

class DropAreaTest : public ControlTest {};

// The look table: targeted wins over hovered.
TEST_F(DropAreaTest, LookByState) {
    const QColor accent = XQUIStyle::color(XQUIColor::accent);
    const QColor primary = XQUIStyle::color(XQUIColor::primary);
    const QColor secondary = XQUIStyle::color(XQUIColor::secondary);
    struct Case {
        bool targeted, hovered;
        QColor background, border, icon;
        bool dashed;
    };
    // All four combinations are listed. Targeted with hovered expects the same row as targeted
    // alone, accent at 0.12 with a solid border, so hovering must add nothing there. Hovering
    // alone changes only the background, from 0.03 to 0.06.
    const Case cases[] = {
        {true, false, XQUIStyle::withOpacity(accent, 0.12), accent, accent, false},
        {true, true, XQUIStyle::withOpacity(accent, 0.12), accent, accent, false},
        {false, true, XQUIStyle::withOpacity(primary, 0.06), XQUIStyle::withOpacity(primary, 0.1), secondary,
         true},
        {false, false, XQUIStyle::withOpacity(primary, 0.03), XQUIStyle::withOpacity(primary, 0.1), secondary,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "targeted " << c.targeted << " hovered " << c.hovered);
        XQUIDropArea area(QStringLiteral("IMAGES"), std::nullopt, std::nullopt, QStringLiteral("photo"),
                          c.targeted, {});
        area.resize(300, area.sizeHint().height());
        showAndWait(area);
        if (c.hovered)
            pointer::hover(&area, area.boxRect().center());
        // Checked first, also for the cases without a hover: a pointer that happens to rest on the
        // box would otherwise show up only as a puzzling colour mismatch.
        EXPECT_EQ(area.isHovered(), c.hovered);
        EXPECT_EQ(area.boxBackground(), c.background);
        EXPECT_EQ(area.borderColor(), c.border);
        EXPECT_EQ(area.iconColor(), c.icon);
        EXPECT_EQ(area.isBorderDashed(), c.dashed);
    }
}

// The colours ease in and out, over 0.2 s for the targeting and 0.15 s for the hovering, driven
// by each change's time; the border turns solid at once.
TEST_F(DropAreaTest, ColoursEaseWithEachChangesTime) {
    // The steps below need a real animation: each change must leave one in the Running state.
    XQUIStyle::setAnimationsEnabled(true);
    const QColor accent = XQUIStyle::color(XQUIColor::accent);
    const QColor primary = XQUIStyle::color(XQUIColor::primary);
    XQUIDropArea area(QStringLiteral("IMAGES"), std::nullopt, std::nullopt, QStringLiteral("photo"), false,
                      {});
    area.resize(300, area.sizeHint().height());
    showAndWait(area);
    // Starts from a settled idle state. The first case expects to begin at the 0.03 background,
    // which holds only once the hover value is back at 0.
    pointer::leave(&area);
    ASSERT_TRUE(QTest::qWaitFor([&] { return area.hovering()->value() == 0.0; }, 10000));

    struct Case {
        const char* name;
        std::function<void()> change;
        XQUIAnimatedValue* value;
        XQUIStyle::Motion motion;
        std::function<QColor()> look;
        QColor from, to;
    };
    // The cases share one area and run in this order, so the pointer is still over the box when
    // targeting starts. The second case reads the border, which is primary at 0.1 both idle and
    // hovered, so its starting colour holds all the same.
    const Case cases[] = {
        {"hovering", [&] { pointer::hover(&area, area.boxRect().center()); }, area.hovering(),
         XQUIStyle::easeInOut(0.15), [&] { return area.boxBackground(); },
         XQUIStyle::withOpacity(primary, 0.03), XQUIStyle::withOpacity(primary, 0.06)},
        {"targeting", [&] { area.setTargeted(true); }, area.targeting(), XQUIStyle::easeInOut(0.2),
         [&] { return area.borderColor(); }, XQUIStyle::withOpacity(primary, 0.1), accent},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.change();
        QVariantAnimation* animation = c.value->animation();
        ASSERT_EQ(animation->state(), QAbstractAnimation::Running);
        // Paused at once so that the clock no longer moves it; from here setCurrentTime picks the
        // moment, and the colours do not depend on how fast the test runs.
        animation->pause();
        EXPECT_EQ(animation->duration(), c.motion.durationMs);
        EXPECT_EQ(animation->easingCurve(), c.motion.curve);
        animation->setCurrentTime(0);
        EXPECT_EQ(c.look(), c.from);
        animation->setCurrentTime(animation->duration() / 2);
        // Halfway the colour only has to differ from both ends. The exact course is covered by
        // comparing the easing curve and the duration.
        EXPECT_NE(c.look(), c.from);
        EXPECT_NE(c.look(), c.to);
        animation->setCurrentTime(animation->duration());
        EXPECT_EQ(c.look(), c.to);
        animation->stop();
    }
    EXPECT_FALSE(area.isBorderDashed());
}

// Pixels: the targeted box is tinted and its border solid; the idle border has gaps.
TEST_F(DropAreaTest, DrawnStates) {
    // The box rectangle is returned with the picture because the area itself is gone when the
    // lambda returns.
    auto render = [](bool targeted) {
        auto area =
            std::make_unique<XQUIDropArea>(QStringLiteral("IMAGES"), std::nullopt, std::nullopt,
                                           QStringLiteral("photo"), targeted, std::function<void()>{});
        area->resize(300, area->sizeHint().height());
        return std::make_pair(renderWidget(*area), area->boxRect());
    };
    const auto [targeted, box] = render(true);
    const auto [idle, idleBox] = render(false);
    const QColor accent = XQUIStyle::color(XQUIColor::accent);
    // Along the top border, inside the straight part: solid accent when targeted, dashed when idle.
    const int y = int(std::ceil(box.top())); // the 1.5 stroke lies inside the edge
    int accentRun = 0, idleLit = 0, idleDark = 0;
    // Looks at 260 columns, 20 pixels in from either end of the 300 wide area. A solid border must
    // match the accent in more than 250 of them.
    for (int x = 20; x < 280; ++x) {
        if (near(targeted.pixelColor(x, y), accent, 40))
            ++accentRun;
        // Tells dashes from gaps by alpha: 0.1 of 255 is about 25, above 15, and the 0.03
        // background is about 8, below 12. Values from 12 to 15 count as neither, and both kinds
        // must be found more than 60 times.
        const int alpha = qAlpha(idle.pixel(x, y));
        if (alpha > 15)
            ++idleLit;
        else if (alpha < 12)
            ++idleDark;
    }
    EXPECT_GT(accentRun, 250);
    EXPECT_GT(idleLit, 60);
    EXPECT_GT(idleDark, 60);
    // The targeted background is tinted with the accent colour.
    const QColor inside = targeted.pixelColor(int(box.left()) + 20, int(box.center().y()));
    EXPECT_GT(inside.alpha(), 0);
    // Relies on an accent with more blue than red; a warm accent colour would need another
    // comparison.
    EXPECT_GT(inside.blue(), inside.red());
}

TEST_F(DropAreaTest, HeaderAndHint) {
    XQUIDropArea area(QStringLiteral("IMAGES"), std::nullopt, std::nullopt, QStringLiteral("photo"), false,
                      {});
    EXPECT_EQ(area.hintText(), QStringLiteral("Drop items here"));
    // No count gives an empty badge, whereas a count of zero is shown as "0".
    EXPECT_EQ(area.badgeText(), QString());
    area.setCount(0);
    EXPECT_EQ(area.badgeText(), QStringLiteral("0"));
    area.setSubtitle(QStringLiteral("Release to add"));
    EXPECT_EQ(area.hintText(), QStringLiteral("Release to add"));
    EXPECT_EQ(area.boxRect().height(), 70);
    // An unknown symbol still draws (a placeholder).
    XQUIDropArea unknown(QStringLiteral("X"), std::nullopt, std::nullopt, QStringLiteral("no.such.symbol"),
                         false, {});
    unknown.resize(200, unknown.sizeHint().height());
    EXPECT_TRUE(hasVisiblePixels(renderWidget(unknown)));
}

TEST_F(DropAreaTest, OneSelectPerClick) {
    int selected = 0;
    XQUIDropArea area(QStringLiteral("IMAGES"), 3, std::nullopt, QStringLiteral("photo"), false,
                      [&] { ++selected; });
    area.resize(300, area.sizeHint().height());
    showAndWait(area);
    const QPoint inBox = area.boxRect().center().toPoint();
    // Press and release are sent apart to show that the selection comes with the release.
    pointer::press(&area, inBox);
    EXPECT_EQ(selected, 0);
    pointer::release(&area, inBox);
    EXPECT_EQ(selected, 1);
    // A double click is two clicks.
    pointer::doubleClick(&area, inBox);
    EXPECT_EQ(selected, 3);
    // The header is not the box.
    QTest::mouseClick(&area, Qt::LeftButton, Qt::NoModifier, QPoint(2, 2));
    // The point (2, 2) lies above the box, so the count stays at 1 + 2 = 3.
    EXPECT_EQ(selected, 3);
}

class PositionGridTest : public ControlTest {};

TEST_F(PositionGridTest, RawValuesAndJson) {
    struct Case {
        std::string text;
        std::optional<XQUIPosition> expected;
    };
    // Raw values match exactly: another case, the display name with its space, and empty text all
    // give no position.
    for (const Case& c :
         {Case{"topLeft", XQUIPosition::topLeft}, Case{"Top Left", std::nullopt},
          Case{"TOPLEFT", std::nullopt}, Case{"", std::nullopt}, Case{"center", XQUIPosition::center},
          Case{"bottomRight", XQUIPosition::bottomRight}}) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(XQUIPositions::fromRawValue(c.text), c.expected);
    }
    EXPECT_EQ(xq::decode<XQUIPosition>("\"center\""), XQUIPosition::center);
    EXPECT_EQ(xq::decode<XQUIPosition>("\"Center\""), std::nullopt);
    // A JSON number is not taken as a position, only a string holding a raw value.
    EXPECT_EQ(xq::decode<XQUIPosition>("4"), std::nullopt);
    EXPECT_EQ(nlohmann::json(XQUIPosition::bottomLeft).dump(), "\"bottomLeft\"");
    // Each listed position must survive the trip to text and to JSON and back, and must name a
    // registered symbol.
    for (XQUIPosition p : XQUIPositions::allCases) {
        SCOPED_TRACE(XQUIPositions::displayName(p).toStdString());
        EXPECT_EQ(XQUIPositions::fromRawValue(XQUIPositions::rawValue(p)), p);
        EXPECT_EQ(xq::decode<XQUIPosition>(nlohmann::json(p).dump()), p);
        EXPECT_TRUE(XQSymbol::isRegistered(XQUIPositions::symbolName(p)));
    }
    // The loop uses display names only as trace text, so one is pinned here.
    EXPECT_EQ(XQUIPositions::displayName(XQUIPosition::top), QStringLiteral("Top Center"));
    EXPECT_EQ(XQUIPositions::symbolName(XQUIPosition::center), QStringLiteral("circle"));
}

// A tap writes first and then runs the action, also on the selected button.
TEST_F(PositionGridTest, TapWritesThenCallsTheAction) {
    XQUIPosition selection = XQUIPosition::center;
    std::vector<std::string> log;
    // The action reads the selection when it is called, so its log entry proves that the write
    // came before it.
    XQUIPositionGrid grid(
        XQBinding<XQUIPosition>([&] { return selection; },
                                [&](const XQUIPosition& p) {
                                    selection = p;
                                    log.push_back("write " + std::string(XQUIPositions::rawValue(p)));
                                }),
        XQUIPositionGridSize::normal,
        [&] { log.push_back("action sees " + std::string(XQUIPositions::rawValue(selection))); });
    showAndWait(grid);
    QTest::mouseClick(grid.button(XQUIPosition::topRight), Qt::LeftButton);
    QTest::mouseClick(grid.button(XQUIPosition::topRight), Qt::LeftButton);
    EXPECT_EQ(log, (std::vector<std::string>{"write topRight", "action sees topRight", "write topRight",
                                             "action sees topRight"}));
    // Without an action a tap only selects.
    grid.setAction({});
    QTest::mouseClick(grid.button(XQUIPosition::left), Qt::LeftButton);
    EXPECT_EQ(selection, XQUIPosition::left);
    // Four entries from the two earlier taps, plus one write without an action.
    EXPECT_EQ(log.size(), 5u);
}

TEST_F(PositionGridTest, ExactlyOneAccentButton) {
    XQUIPosition selection = XQUIPosition::bottom;
    XQUIPositionGrid grid(XQBinding<XQUIPosition>::to(selection), XQUIPositionGridSize::small);
    showAndWait(grid);
    const QColor accent = XQUIStyle::color(XQUIColor::accent);
    for (XQUIPosition moved : {XQUIPosition::bottom, XQUIPosition::topLeft}) {
        selection = moved; // changed from outside
        // The variable changes without going through the grid, so the grid has to be told to read
        // its binding again.
        grid.refresh();
        int accented = 0;
        for (XQUIPosition p : XQUIPositions::allCases) {
            XQUIPositionButton* b = grid.button(p);
            EXPECT_EQ(b->accessibleName(), XQUIPositions::displayName(p));
            EXPECT_EQ(b->size(), QSize(20, 20));
            const QImage image = renderWidget(*b);
            // Samples near the left edge at half the height of the 20 by 20 button; another size
            // or shape would need another point.
            if (near(image.pixelColor(3, 10), accent, 20)) {
                ++accented;
                EXPECT_EQ(p, moved);
            }
        }
        // Together with the check on p this means the right button and no other. The second round
        // also shows that the bottom button loses its accent.
        EXPECT_EQ(accented, 1);
    }
}
