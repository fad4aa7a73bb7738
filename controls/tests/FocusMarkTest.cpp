#include "TestSupport.h"
#include "WidgetShots.h"
#include "XQUICapsuleButton.h"
#include "XQUIFocusRing.h"

#include <QHBoxLayout>
#include <QLabel>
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

} // namespace
