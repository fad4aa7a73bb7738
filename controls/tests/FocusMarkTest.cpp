#include "TestSupport.h"
#include "WidgetShots.h"
#include "XQUICapsuleButton.h"
#include "XQUIFocusRing.h"
#include "XQUISwitch.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainterPath>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <cstdlib>
#include <functional>
#include <optional>

using xq::testing::clearlyChangedPixels;
using xq::testing::shot;

namespace {

class FocusMarkTest : public ControlTest {
protected:
    // Shows the control in a window of its own, next to a control that can take the focus away.
    QWidget* place(QWidget* control) {
        m_window = std::make_unique<QWidget>();
        m_window->setAutoFillBackground(true);
        auto* row = new QHBoxLayout(m_window.get());
        control->setParent(m_window.get());
        row->addWidget(control);
        m_other = new QPushButton(QStringLiteral("Other"), m_window.get());
        row->addWidget(m_other);
        m_window->show();
        m_window->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(m_window.get()));
        return control;
    }

    // Pixels that clearly change between the control without and with the keyboard focus.
    int markPixels(QWidget* control, std::optional<QColor> fill = std::nullopt) {
        m_other->setFocus(Qt::TabFocusReason);
        QCoreApplication::processEvents();
        const QImage plain = shot(control);
        control->setFocus(Qt::TabFocusReason);
        QCoreApplication::processEvents();
        EXPECT_TRUE(control->hasFocus());
        return clearlyChangedPixels(plain, shot(control), fill);
    }

    std::unique_ptr<QWidget> m_window;
    QPushButton* m_other = nullptr;
};

TEST_F(FocusMarkTest, AFocusedCapsuleButtonShowsARingInEveryStyle) {
    struct Case {
        const char* style;
        XQUICapsuleButtonStyle value;
    };
    // The accent fill is where an accent ring vanished into the button.
    const Case cases[] = {{"accent", XQUICapsuleButtonStyle::accent()},
                          {"gray", XQUICapsuleButtonStyle::gray()},
                          {"custom", XQUICapsuleButtonStyle::custom(QColor(0xE0, 0x40, 0x40))}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.style);
        for (const auto size : {XQUICapsuleButtonSize::small, XQUICapsuleButtonSize::normal}) {
            auto* button = new XQUICapsuleButton(QStringLiteral("Done"), c.value, size, {});
            place(button);
            const QColor fill = XQUICapsuleButton::backgroundColor(c.value, true, button);
            EXPECT_GE(markPixels(button, fill), button->width() + button->height());
        }
    }
}

TEST_F(FocusMarkTest, AnAttachedRingShowsOnlyWithTheFocusAndFollowsTheControl) {
    auto* button = new QToolButton;
    button->setText(QStringLiteral("Add"));
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::TabFocus);
    // A child that covers the control: the ring stays above it.
    auto* cover = new QLabel(button);
    cover->setAutoFillBackground(true);
    XQUIFocusRing* ring = XQUIFocusRing::attach(button, 100);
    EXPECT_EQ(XQUIFocusRing::attach(button, 4), ring) << "one ring per control";
    EXPECT_EQ(XQUIFocusRing::of(button), ring);
    place(button);
    button->setFixedSize(120, 30);
    cover->setGeometry(button->rect());
    QCoreApplication::processEvents();

    EXPECT_GE(markPixels(button), 150);
    EXPECT_TRUE(ring->isVisible());
    EXPECT_EQ(ring->geometry(), button->rect());
    m_other->setFocus(Qt::TabFocusReason);
    QCoreApplication::processEvents();
    EXPECT_FALSE(ring->isVisible());
    // Clicks go to the control, never to the ring.
    EXPECT_TRUE(ring->testAttribute(Qt::WA_TransparentForMouseEvents));

    // A light ring for a control on an accent backdrop.
    XQUIFocusRing::attach(button, 4, Qt::white);
    EXPECT_EQ(ring->shownColor(), QColor(Qt::white));
    XQUIFocusRing::attach(button, 4);
    EXPECT_EQ(ring->shownColor(), XQUIStyle::color(XQUIColor::accent, button));
}

// The switch's ring shows against its track whether it is on (an accent track, where an accent
// ring on the track's edge vanished) or off, and leaves the track and the knob as they are.
TEST_F(FocusMarkTest, AFocusedSwitchShowsARingApartFromItsTrackOnAndOff) {
    struct Case {
        const char* name;
        bool mini;
        XQUISwitchSize size;
    };
    const Case cases[] = {{"small switch, small", false, XQUISwitchSize::small},
                          {"small switch, normal", false, XQUISwitchSize::normal},
                          {"mini switch, small", true, XQUISwitchSize::small}};
    for (const Case& c : cases) {
        for (const bool on : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (on ? ", on" : ", off"));
            bool value = on;
            const auto binding = XQBinding<bool>::to(value);
            XQUISwitchBase* toggle = c.mini ? static_cast<XQUISwitchBase*>(new XQUIMiniSwitch(
                                                  QStringLiteral("Virtual"), binding, c.size))
                                            : new XQUISmallSwitch(QStringLiteral("Virtual"), binding, c.size);
            place(toggle);
            m_other->setFocus(Qt::TabFocusReason);
            QCoreApplication::processEvents();
            const QImage plain = shot(toggle);
            const QRect track = toggle->trackRect().toAlignedRect();
            toggle->setFocus(Qt::TabFocusReason);
            QCoreApplication::processEvents();
            ASSERT_TRUE(toggle->hasFocus());
            const QImage focused = shot(toggle);
            EXPECT_GE(clearlyChangedPixels(plain, focused), track.width() + track.height());
            // The track and the knob look the same, at every pixel a pixel or more inside the
            // track's rounded edge.
            QPainterPath shape;
            const QRectF within = toggle->trackRect().adjusted(1, 1, -1, -1);
            shape.addRoundedRect(within, within.height() / 2, within.height() / 2);
            int changedOnTrack = 0;
            for (int py = track.top(); py <= track.bottom(); ++py)
                for (int px = track.left(); px <= track.right(); ++px)
                    if (shape.contains(QRectF(px, py, 1, 1)) &&
                        xq::testing::clearlyApart(plain.pixel(px, py), focused.pixel(px, py)))
                        ++changedOnTrack;
            EXPECT_EQ(changedOnTrack, 0) << "the ring stays off the track";
            // On each side: a pixel of the background between the track and the ring, then the
            // ring. An on track is in the ring's own colour: the gap keeps them apart.
            const QPoint centre = track.center();
            const struct {
                const char* side;
                QPoint gap;
                QPoint ring;
            } sides[] = {{"top", {centre.x(), track.top() - 1}, {centre.x(), track.top() - 2}},
                         {"bottom", {centre.x(), track.bottom() + 1}, {centre.x(), track.bottom() + 2}},
                         {"left", {track.left() - 1, centre.y()}, {track.left() - 2, centre.y()}},
                         {"right", {track.right() + 1, centre.y()}, {track.right() + 2, centre.y()}}};
            for (const auto& side : sides) {
                SCOPED_TRACE(side.side);
                EXPECT_FALSE(xq::testing::clearlyApart(focused.pixel(side.gap), plain.pixel(side.gap)));
                EXPECT_TRUE(xq::testing::clearlyApart(focused.pixel(side.ring), plain.pixel(side.ring)));
                EXPECT_TRUE(xq::testing::clearlyApart(focused.pixel(side.ring), focused.pixel(side.gap)));
            }
        }
    }
}

} // namespace
