/*
 * Checks sections, switches, radio buttons and caption texts by their public state and their
 * geometry once shown. Where a control takes a binding or a click callback, the test keeps the
 * target in local variables captured by reference, declared before the control so that they
 * outlive it. Geometry is read after the window is exposed, since the layout has settled by then.
 * Clicks go through QTest, and the effect is read both from the locals and from the control.
 */
#include "TestSupport.h"
#include "XQUICaptionText.h"
#include "XQUISection.h"
#include "XQUISwitch.h"

#include <QLabel>
#include <QLayout>
#include <QTest>
#include <QVBoxLayout>

class SmallControlsTest : public ControlTest {};

TEST_F(SmallControlsTest, SectionWithoutTitleHasNoTitleRowAndHugsItsContent) {
    auto* content = new QLabel(QStringLiteral("content"));
    XQUISection section(std::nullopt, XQUISectionSize::small, content);
    section.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&section));
    EXPECT_EQ(section.titleLabel(), nullptr);
    EXPECT_EQ(section.divider(), nullptr);
    // mapTo() needs the section to be an ancestor of the label, so this relies on the section
    // having taken the label in. The content sits 8 pixels from the side and, with no title row,
    // right at the top.
    EXPECT_EQ(content->mapTo(&section, QPoint(0, 0)), QPoint(8, 0));
    // The section's height less the label's bottom edge is the room left below the content.
    EXPECT_EQ(section.height() - (content->mapTo(&section, QPoint(0, 0)).y() + content->height()), 6);
    // Maximum keeps a layout from stretching the section beyond its size hint; with a title the
    // policy is Expanding, as the next test checks.
    EXPECT_EQ(section.sizePolicy().horizontalPolicy(), QSizePolicy::Maximum);
}

TEST_F(SmallControlsTest, SectionTitleMetricsBySize) {
    struct Case {
        XQUISectionSize size;
        int side, above, below, spacing;
        XQUITextStyle font;
    };
    for (const Case& c : {Case{XQUISectionSize::small, 8, 6, 6, 6, XQUITextStyle::caption2},
                          Case{XQUISectionSize::normal, 10, 8, 8, 8, XQUITextStyle::subheadline}}) {
        auto* content = new QLabel(QStringLiteral("content"));
        // A null QString is still a title that was given, unlike std::nullopt, which leaves the
        // title row out.
        XQUISection section(QString(), c.size, content);
        section.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&section));
        ASSERT_NE(section.titleLabel(), nullptr); // an empty title still has its row
        ASSERT_NE(section.divider(), nullptr);
        // The room above the title belongs to the label's own margins. Its bottom margin is 0
        // because the layout's spacing makes the gap below it.
        EXPECT_EQ(section.titleLabel()->contentsMargins(), QMargins(c.side, c.above, c.side, 0));
        EXPECT_EQ(section.layout()->spacing(), c.spacing);
        EXPECT_EQ(content->mapTo(&section, QPoint(0, 0)).x(), c.side);
        EXPECT_EQ(section.height() - (content->mapTo(&section, QPoint(0, 0)).y() + content->height()),
                  c.below);
        EXPECT_TRUE(section.titleLabel()->font().bold());
        EXPECT_EQ(section.titleLabel()->font().pointSizeF(), XQUIStyle::font(c.font).pointSizeF());
        EXPECT_EQ(section.sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
    }
}

TEST_F(SmallControlsTest, SwitchControlSizesDependOnTheKind) {
    bool on = false;
    auto b = XQBinding<bool>::to(on);
    // The same switch size gives the mini switch a control one step smaller than the small switch:
    // normal gives small against regular, and small gives mini against small.
    EXPECT_EQ(XQUIMiniSwitch(QString(), b, XQUISwitchSize::normal).controlSize(), XQUIControlSize::small);
    EXPECT_EQ(XQUISmallSwitch(QString(), b, XQUISwitchSize::normal).controlSize(), XQUIControlSize::regular);
    EXPECT_EQ(XQUIMiniSwitch(QString(), b, XQUISwitchSize::small).controlSize(), XQUIControlSize::mini);
    EXPECT_EQ(XQUISmallSwitch(QString(), b, XQUISwitchSize::small).controlSize(), XQUIControlSize::small);
}

TEST_F(SmallControlsTest, SwitchWritesTheInvertedValueAndShowsTheBinding) {
    bool on = false;
    int writes = 0;
    XQUISmallSwitch toggle(QStringLiteral("Manage Stock"),
                           XQBinding<bool>([&] { return on; },
                                           [&](const bool& v) {
                                               on = v;
                                               ++writes;
                                           }),
                           XQUISwitchSize::small);
    toggle.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&toggle));
    // A click writes the opposite of the bound value, once per click: false becomes true, then
    // false again, which makes two writes.
    QTest::mouseClick(&toggle, Qt::LeftButton);
    EXPECT_TRUE(on);
    EXPECT_TRUE(toggle.isOn());
    QTest::mouseClick(&toggle, Qt::LeftButton);
    EXPECT_FALSE(on);
    EXPECT_EQ(writes, 2);
    // The variable changes here without the binding's setter, so refresh() is called to make the
    // switch read it again.
    on = true;
    toggle.refresh();
    EXPECT_TRUE(toggle.isOn());

    XQUISmallSwitch untitled(QString(), XQBinding<bool>::to(on), XQUISwitchSize::small);
    // No room for a title: the track and the focus ring's room on its two sides.
    EXPECT_EQ(untitled.sizeHint().width(), untitled.trackSize().width() + 2 * XQUISwitchBase::focusRingRoom);
}

TEST_F(SmallControlsTest, RadioButtonShowsWhatItIsGiven) {
    int clicks = 0;
    XQUIRadioButton a(true, XQUIRadioButtonSize::normal, [&] { ++clicks; });
    XQUIRadioButton b(true, XQUIRadioButtonSize::small, {});
    XQUIRadioButton c(false, XQUIRadioButtonSize::small, {});
    a.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&a));
    QTest::mouseClick(&a, Qt::LeftButton);
    EXPECT_EQ(clicks, 1);
    // The click ran the callback and nothing else: the button keeps the state it was constructed
    // with, and changing it is left to the owner.
    EXPECT_TRUE(a.selected());
    EXPECT_TRUE(b.selected()); // two selected at once: exclusivity is the caller's
    EXPECT_EQ(a.symbolName(), QStringLiteral("largecircle.fill.circle"));
    EXPECT_EQ(a.symbolColor(), XQUIStyle::color(XQUIColor::accent));
    EXPECT_EQ(c.symbolName(), QStringLiteral("circle"));
    EXPECT_EQ(c.symbolColor(), XQUIStyle::color(XQUIColor::gray));
    // This button has an empty callback and was built unselected; a click must not select it.
    QTest::mouseClick(&c, Qt::LeftButton);
    EXPECT_FALSE(c.selected());
}

TEST_F(SmallControlsTest, CaptionTextsWrapAndKeepTheirColours) {
    QWidget container;
    QPalette pal = container.palette();
    // Yellow is a colour neither caption sets itself, so finding it on the plain one shows that it
    // inherits its parent's palette, while the gray one keeps the secondary colour.
    pal.setColor(QPalette::WindowText, Qt::yellow);
    container.setPalette(pal);
    auto* layout = new QVBoxLayout(&container);
    auto* plain = new XQUICaptionText(QStringLiteral("line one\nline two <b>x</b>"));
    auto* gray = new XQUICaptionGrayText(QStringLiteral("small print"));
    layout->addWidget(plain);
    layout->addWidget(gray);
    container.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&container));
    EXPECT_EQ(plain->textFormat(), Qt::PlainText);
    EXPECT_EQ(plain->text(), QStringLiteral("line one\nline two <b>x</b>"));
    // The line break must give two lines: the label has to be taller than two font heights less a
    // tolerance of 2 pixels.
    EXPECT_GT(plain->height(), 2 * QFontMetrics(plain->font()).height() - 2);
    EXPECT_EQ(plain->palette().color(QPalette::WindowText), QColor(Qt::yellow));
    EXPECT_EQ(gray->palette().color(QPalette::WindowText), XQUIStyle::color(XQUIColor::secondary));
    EXPECT_EQ(gray->font().pointSizeF(), XQUIStyle::font(XQUITextStyle::caption).pointSizeF());
}
