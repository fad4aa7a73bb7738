/*
 * Tests a capsule-shaped push button: how it picks its fill and text colours, how it looks under
 * the pointer, when pressed and when disabled, how its size sets font and padding, and how it
 * colours a label widget placed inside it. Pointer tests send enter and leave events straight to
 * the button and read the scale, brightness and shadow it reports. Reading them on the next line
 * works only while animations are off; the spring test switches them on for itself. The disabled
 * test works on rendered pictures instead, comparing one row of pixels before and after. Text
 * colours derive from the fill, so palette changes are followed through to the label.
 */
#include "TestSupport.h"
#include "XQUICapsuleButton.h"
#include "XQUIRefreshLabel.h"
#include "XQUISpinner.h"

#include <QEnterEvent>
#include <QLabel>
#include <QStyle>
#include <QTest>
#include <cmath>

class CapsuleButtonTest : public ControlTest {};

TEST_F(CapsuleButtonTest, TextColourFollowsTheFillLuminance) {
    struct Case {
        double r, g, b;
        Qt::GlobalColor expected;
    };
    const Case cases[] = {
        {1, 1, 1, Qt::black},          {0, 0, 0, Qt::white},
        {0.5, 0.5, 0.5, Qt::white}, // L exactly 0.5
        {1, 0, 0, Qt::white},          {0, 1, 0, Qt::black},
        {0, 0, 1, Qt::white},          {0.9, 0.9, 0.9, Qt::black},
        {0.22, 0.22, 0.22, Qt::white},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.r << "," << c.g << "," << c.b);
        EXPECT_EQ(XQUICapsuleButton::foregroundColor(c.r, c.g, c.b), QColor(c.expected));
        // QColor keeps each component in 16 bits and cannot hold 0.5 exactly: the nearest step,
        // 32768/65535, lies just above it and would tip the result to black. The boundary is
        // therefore checked through the doubles alone.
        if (c.r != 0.5) {
            EXPECT_EQ(
                XQUICapsuleButton::foregroundColor(QColor::fromRgbF(float(c.r), float(c.g), float(c.b))),
                QColor(c.expected));
        }
    }
    // A channel at 255 is exactly 1.0 and the other two are 0, so the luminance is that channel's
    // weight by itself, and the tolerance can be this tight.
    EXPECT_NEAR(XQUICapsuleButton::luminance(QColor(255, 0, 0)), 0.2126, 1e-9);
    EXPECT_NEAR(XQUICapsuleButton::luminance(QColor(0, 255, 0)), 0.7152, 1e-9);
    // A fill with no RGB form gets white text.
    EXPECT_EQ(XQUICapsuleButton::foregroundColor(QColor()), QColor(Qt::white));
}

TEST_F(CapsuleButtonTest, GrayFillDependsOnTheAppearance) {
    const QColor dark = XQUICapsuleButton::backgroundColor(XQUICapsuleButtonStyle::gray(), true);
    const QColor light = XQUICapsuleButton::backgroundColor(XQUICapsuleButtonStyle::gray(), false);
    EXPECT_NEAR(dark.redF(), 0.22, 1e-3);
    EXPECT_NEAR(light.redF(), 0.9, 1e-3);
    EXPECT_EQ(XQUICapsuleButton::foregroundColor(dark), QColor(Qt::white));
    EXPECT_EQ(XQUICapsuleButton::foregroundColor(light), QColor(Qt::black));

    // The button is given no palette here, so the dark gray comes from the palette it starts with
    // under this fixture.
    XQUICapsuleButton button(QStringLiteral("Cancel"), XQUICapsuleButtonStyle::gray(),
                             XQUICapsuleButtonSize::small, {});
    EXPECT_NEAR(button.backgroundColor().redF(), 0.22, 1e-3);
    QPalette lightPalette = button.palette();
    // Only the Window role changes, so this shows that the role alone tells the button which
    // appearance it is in, and that a palette set after construction still counts.
    lightPalette.setColor(QPalette::Window, Qt::white);
    button.setPalette(lightPalette);
    EXPECT_NEAR(button.backgroundColor().redF(), 0.9, 1e-3);
}

TEST_F(CapsuleButtonTest, StyleEquality) {
    using S = XQUICapsuleButtonStyle;
    EXPECT_EQ(S::custom(QColor(Qt::red)), S::custom(QColor(Qt::red)));
    EXPECT_FALSE(S::custom(QColor(Qt::red)) == S::custom(QColor(Qt::blue)));
    EXPECT_FALSE(S::gray() == S::accent());
    // Equality compares the kind of style as well as its colour. Gray has the same 0.22 fill in
    // the dark appearance, but it turns to 0.9 in the light one while a custom fill stays put, so
    // the two must not count as equal.
    EXPECT_FALSE(S::gray() == S::custom(QColor::fromRgbF(0.22f, 0.22f, 0.22f)));
    EXPECT_FALSE(S::accent() == S::custom(XQUIStyle::color(XQUIColor::accent)));
    EXPECT_EQ(S::accent(), S::accent());
}

TEST_F(CapsuleButtonTest, HoverAndPressLooks) {
    int clicks = 0;
    XQUICapsuleButton button(QStringLiteral("Save"), XQUICapsuleButtonStyle::accent(),
                             XQUICapsuleButtonSize::small, [&] { ++clicks; });
    button.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&button));
    QEvent away(QEvent::Leave); // whatever the pointer did while the window appeared
    // sendEvent delivers before it returns, so the values below already reflect the event.
    QApplication::sendEvent(&button, &away);
    EXPECT_EQ(button.shownScale(), 1.0);
    EXPECT_EQ(button.shownShadowOpacity(), 0.0);

    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(&button, &enter);
    EXPECT_DOUBLE_EQ(button.shownScale(), 1.02);
    EXPECT_DOUBLE_EQ(button.shownBrightness(), 0.04);
    EXPECT_DOUBLE_EQ(button.shownShadowOpacity(), 0.15);

    // The pointer is still over the button, so this checks that the pressed look replaces the
    // hover look rather than adding to it: the scale is 0.96, not some blend with 1.02, and the
    // shadow goes.
    QTest::mousePress(&button, Qt::LeftButton);
    EXPECT_DOUBLE_EQ(button.shownScale(), 0.96);
    EXPECT_DOUBLE_EQ(button.shownBrightness(), -0.08);
    EXPECT_DOUBLE_EQ(button.shownShadowOpacity(), 0.0);

    // With no position given, the release lands at the centre of the button, which makes it a
    // click. No leave event has come, so the scale returns to the hover value and not to 1.0.
    QTest::mouseRelease(&button, Qt::LeftButton);
    EXPECT_EQ(clicks, 1);
    EXPECT_DOUBLE_EQ(button.shownScale(), 1.02);

    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&button, &leave);
    EXPECT_DOUBLE_EQ(button.shownScale(), 1.0);
    EXPECT_DOUBLE_EQ(button.shownBrightness(), 0.0);
    EXPECT_DOUBLE_EQ(button.shownShadowOpacity(), 0.0);
}

TEST_F(CapsuleButtonTest, HoverAnimatesWithASpringWhenAnimationsRun) {
    // Must be on before the enter event: without animations the scale jumps straight to 1.02, and
    // the check that it still lags behind its target would fail.
    XQUIStyle::setAnimationsEnabled(true);
    XQUICapsuleButton button(QStringLiteral("Save"), XQUICapsuleButtonStyle::accent(),
                             XQUICapsuleButtonSize::small, {});
    button.show();
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(&button, &enter);
    EXPECT_DOUBLE_EQ(button.targetScale(), 1.02);
    EXPECT_LT(button.shownScale(), 1.02);
    // qWaitFor runs the event loop, which lets the animation advance, and returns as soon as the
    // scale is within 1e-9 of its target. The 20 seconds are only an upper limit.
    EXPECT_TRUE(QTest::qWaitFor([&] { return std::abs(button.shownScale() - 1.02) < 1e-9; }, 20000));
}

TEST_F(CapsuleButtonTest, SizesPickFontAndPadding) {
    XQUICapsuleButton large(QStringLiteral("Go"), XQUICapsuleButtonStyle::accent(),
                            XQUICapsuleButtonSize::large, {});
    XQUICapsuleButton normal(QStringLiteral("Go"), XQUICapsuleButtonStyle::accent(),
                             XQUICapsuleButtonSize::normal, {});
    XQUICapsuleButton small(QStringLiteral("Go"), XQUICapsuleButtonStyle::accent(),
                            XQUICapsuleButtonSize::small, {});
    EXPECT_EQ(large.padding(), QMargins(24, 12, 24, 12));
    EXPECT_EQ(normal.padding(), QMargins(16, 8, 16, 8));
    EXPECT_EQ(small.padding(), QMargins(12, 6, 12, 6));
    // Only the point size is compared with the text style, since the button's label may carry a
    // weight of its own, as the small one does below.
    EXPECT_EQ(large.labelFont().pointSizeF(), XQUIStyle::font(XQUITextStyle::title).pointSizeF());
    EXPECT_EQ(normal.labelFont().pointSizeF(), XQUIStyle::font(XQUITextStyle::body).pointSizeF());
    EXPECT_EQ(small.labelFont().pointSizeF(), XQUIStyle::font(XQUITextStyle::caption).pointSizeF());
    EXPECT_EQ(small.labelFont().weight(), QFont::DemiBold);
    // The title is the same in each, so font and padding make the difference. The hints are
    // compared with each other because text metrics vary with the platform's fonts; the side
    // padding alone adds 48 for large against 32 for normal.
    EXPECT_GT(large.sizeHint().width(), normal.sizeHint().width());
    EXPECT_GT(normal.sizeHint().height(), small.sizeHint().height());
}

TEST_F(CapsuleButtonTest, LabelsOfAllThreeKindsAreDrawnVerbatim) {
    XQUICapsuleButton titled(QStringLiteral("<b>Done</b>"), XQUICapsuleButtonStyle::accent(),
                             XQUICapsuleButtonSize::small, {});
    EXPECT_EQ(titled.title(), QStringLiteral("<b>Done</b>"));
    // Qt buttons read a single ampersand in their text as the mark of an Alt shortcut and do not
    // draw it. The title must keep it, and no shortcut may arise from it.
    XQUICapsuleButton ampersand(QStringLiteral("Save & Close"), XQUICapsuleButtonStyle::accent(),
                                XQUICapsuleButtonSize::small, {});
    EXPECT_EQ(ampersand.title(), QStringLiteral("Save & Close"));
    EXPECT_TRUE(ampersand.shortcut().isEmpty());
    XQUICapsuleButton withSymbol(QStringLiteral("Search"), QStringLiteral("magnifyingglass"),
                                 XQUICapsuleButtonStyle::gray(), XQUICapsuleButtonSize::small, {});
    EXPECT_EQ(withSymbol.systemImage(), QStringLiteral("magnifyingglass"));
    // The temporary has the same title, style and size but no symbol, so the extra width can only
    // be the room made for the symbol.
    EXPECT_GT(withSymbol.sizeHint().width(),
              XQUICapsuleButton(QStringLiteral("Search"), XQUICapsuleButtonStyle::gray(),
                                XQUICapsuleButtonSize::small, {})
                  .sizeHint()
                  .width());
    auto* label = new QLabel(QStringLiteral("Refresh"));
    XQUICapsuleButton custom(XQUICapsuleButtonStyle::gray(), XQUICapsuleButtonSize::small, {}, label);
    EXPECT_EQ(custom.labelWidget(), label);
    // The button writes its text colour into the palette of the label it is given: the dark gray
    // fill calls for white.
    EXPECT_EQ(label->palette().color(QPalette::WindowText), QColor(Qt::white));
    for (QWidget* w : std::initializer_list<QWidget*>{&titled, &withSymbol, &custom}) {
        // No layout or window sizes these buttons, so each takes its own hint before it is drawn.
        w->resize(w->sizeHint());
        EXPECT_TRUE(hasVisiblePixels(renderWidget(*w)));
    }
}

// A disabled button of every label kind is drawn at the disabled opacity: its capsule's fill and its
// label are both faded, it neither grows nor casts a shadow under the pointer, and a click does
// nothing.
TEST_F(CapsuleButtonTest, ADisabledButtonIsDrawnFadedAndIgnoresThePointer) {
    struct Case {
        const char* name;
        // Makes a button without a parent, wired to the given action. The test puts it under a
        // window on the stack, which deletes it.
        std::function<XQUICapsuleButton*(std::function<void()>)> make;
    };
    const Case cases[] = {
        {"title",
         [](std::function<void()> action) {
             return new XQUICapsuleButton(QStringLiteral("Save"), XQUICapsuleButtonStyle::accent(),
                                          XQUICapsuleButtonSize::small, std::move(action));
         }},
        {"symbol",
         [](std::function<void()> action) {
             return new XQUICapsuleButton(QStringLiteral("Search"), QStringLiteral("magnifyingglass"),
                                          XQUICapsuleButtonStyle::gray(), XQUICapsuleButtonSize::small,
                                          std::move(action));
         }},
        {"own label",
         [](std::function<void()> action) {
             return new XQUICapsuleButton(XQUICapsuleButtonStyle::gray(), XQUICapsuleButtonSize::small,
                                          std::move(action), new QLabel(QStringLiteral("Refresh")));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int clicks = 0;
        // Inside a window, as buttons are used (a window itself draws no effects).
        QWidget window;
        XQUICapsuleButton* button = c.make([&] { ++clicks; });
        // Has to come before the window is shown: a child added to a window already visible stays
        // hidden until it is shown itself.
        button->setParent(&window);
        button->resize(button->sizeHint());
        window.resize(button->size());
        window.show();
        // The reference picture, taken before the button is disabled; both the fading and the
        // later return to normal are measured against it.
        const QImage enabled = renderWidget(window);
        button->setEnabled(false);
        EXPECT_DOUBLE_EQ(button->drawnOpacity(), XQUICapsuleButton::disabledOpacity);
        const QImage disabled = renderWidget(window);
        ASSERT_EQ(enabled.size(), disabled.size());

        // The capsule's centre line: every opaque pixel of the enabled button is drawn at about half
        // its alpha (the disabled opacity), the fill left of the label and the label itself alike.
        const int y = (button->height() - 4) / 2;
        // Counts the pixels compared, so that the loop cannot pass by skipping them all.
        int probed = 0;
        for (int x = 0; x < enabled.width(); ++x) {
            const int before = qAlpha(enabled.pixel(x, y));
            // Leaves out transparent and partly covered pixels, such as those at the capsule's
            // rounded ends.
            if (before < 250)
                continue;
            ++probed;
            // The tolerance allows for rounding while blending: with an opacity of 0.5, an alpha
            // of 255 would have to come out between 125 and 130.
            EXPECT_NEAR(qAlpha(disabled.pixel(x, y)), before * XQUICapsuleButton::disabledOpacity, 3)
                << "x " << x;
        }
        EXPECT_GT(probed, button->width() / 2);
        // The label's pixels differ from the fill's in the enabled button, and stay apart when faded.
        EXPECT_NE(enabled, disabled);

        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QApplication::sendEvent(button, &enter);
        EXPECT_DOUBLE_EQ(button->shownScale(), 1.0);
        EXPECT_DOUBLE_EQ(button->shownShadowOpacity(), 0.0);
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
        EXPECT_EQ(clicks, 0);

        // The pointer leaves before the button is enabled again; otherwise it could come back with
        // its hover look and differ from the reference picture.
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(button, &leave);
        button->setEnabled(true);
        EXPECT_EQ(renderWidget(window).pixel(button->width() / 2, y), enabled.pixel(button->width() / 2, y));
    }
}

namespace {

// The colour of the most opaque pixel of a label's picture.
QColor symbolColour(const QLabel& label) {
    const QImage image = label.pixmap().toImage().convertToFormat(QImage::Format_ARGB32);
    // Starts fully transparent, so an empty or blank picture yields transparent black. Among
    // equally opaque pixels the first one met, row by row, is kept.
    QColor best(0, 0, 0, 0);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > best.alpha())
                best = QColor::fromRgba(image.pixel(x, y));
    return best;
}

} // namespace

// A refresh label draws its symbol, spinner and text in the foreground of the capsule it sits on,
// in either appearance and after a change of appearance: never a white symbol on a light fill.
TEST_F(CapsuleButtonTest, ARefreshLabelReadsOnItsCapsule) {
    // Built from the style's standard palette with a light Window colour set on top, so the light
    // appearance does not depend on the desktop the test runs on.
    QPalette light = QApplication::style()->standardPalette();
    light.setColor(QPalette::Window, QColor(0xEC, 0xEC, 0xEC));
    const struct Case {
        const char* name;
        XQUICapsuleButtonStyle style;
        bool startDark;
    } cases[] = {
        {"gray, light", XQUICapsuleButtonStyle::gray(), false},
        {"gray, dark", XQUICapsuleButtonStyle::gray(), true},
        {"accent, dark", XQUICapsuleButtonStyle::accent(), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget host;
        host.setPalette(c.startDark ? XQUIStyle::darkPalette() : light);
        auto* label = new XQUIRefreshLabel(QStringLiteral("Refresh"));
        // Declared after its parent on purpose: the button is destroyed first and takes itself out
        // of the host, which would otherwise delete an object living on the stack.
        XQUICapsuleButton button(c.style, XQUICapsuleButtonSize::small, {}, label, &host);
        // The first pass checks the colours in the palette the button was made under, the second
        // after a switch to the other. The palette is set on the host alone and has to reach the
        // button and its label by inheritance.
        for (const bool dark : {c.startDark, !c.startDark}) {
            host.setPalette(dark ? XQUIStyle::darkPalette() : light);
            const QColor foreground = XQUICapsuleButton::foregroundColor(button.backgroundColor());
            // rgb() drops the alpha, so a symbol drawn slightly translucent still matches by
            // colour.
            EXPECT_EQ(symbolColour(*label->symbol()).rgb(), foreground.rgb()) << "dark " << dark;
            EXPECT_EQ(label->text()->palette().color(label->text()->foregroundRole()), foreground);
            EXPECT_EQ(label->spinner()->palette().color(QPalette::WindowText), foreground);
        }
        EXPECT_EQ(label->text()->font(), button.labelFont());
        // Measured in device-independent units, so a pixmap rendered at a higher pixel ratio still
        // has to match the line height of the font.
        EXPECT_EQ(label->symbol()->pixmap().deviceIndependentSize().height(),
                  QFontMetrics(button.labelFont()).height());

        // The host is never shown, so isVisible() would be false for both parts. isVisibleTo asks
        // whether a part would appear if the label did, which is what loading switches between
        // symbol and spinner.
        EXPECT_TRUE(label->symbol()->isVisibleTo(label));
        EXPECT_FALSE(label->spinner()->isVisibleTo(label));
        label->setLoading(true);
        EXPECT_FALSE(label->symbol()->isVisibleTo(label));
        EXPECT_TRUE(label->spinner()->isVisibleTo(label));
        label->setLoading(false);
        EXPECT_TRUE(label->symbol()->isVisibleTo(label));
    }
}
