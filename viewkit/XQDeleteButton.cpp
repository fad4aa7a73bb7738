/*
 * Runs an action only after a confirming click: the first click arms the button, and a later one
 * while it is still armed runs the action. The mouse handlers record press times, from which
 * handleClick tells a separate click from the rest of a double click. Changes of the armed state
 * go through setArmed, which keeps the timer, a visible tooltip, the size and the picture in step.
 * The timer, Escape or loss of focus disarms the button.
 */
#include "XQDeleteButton.h"

#include "XQUIStyle.h"

#include <QCursor>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyleHints>
#include <QToolTip>
#include <utility>

namespace {
const QString removeTip = QStringLiteral("Delete");
const QString confirmTip = QStringLiteral("Click again to delete");
} // namespace

XQDeleteButton::XQDeleteButton(std::function<void()> action, XQDeleteButtonStyle style, QWidget* parent)
    : QAbstractButton(parent), m_style(std::move(style)), m_action(std::move(action)) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setToolTip(removeTip);
    setAccessibleName(removeTip);
    m_disarm.setSingleShot(true);
    m_disarm.setInterval(std::chrono::milliseconds(3000));
    connect(&m_disarm, &QTimer::timeout, this, [this] { setArmed(false); });
    connect(this, &QAbstractButton::clicked, this, &XQDeleteButton::handleClick);
}

void XQDeleteButton::setConfirmationWindow(std::chrono::milliseconds window) {
    m_disarm.setInterval(window);
}

int XQDeleteButton::side() const {
    return m_style.size == XQButton::Size::small ? 16 : 22;
}

// Grows only while armed with a label: at side 16, a 40 pixel text gives 16 + 40 + 8 = 64.
// paintEvent lays out the icon and text to fit this width.
QSize XQDeleteButton::sizeHint() const {
    int width = side();
    if (m_armed && m_style.ephemeralLabel && !m_style.ephemeralLabel->isEmpty())
        width += QFontMetrics(font()).horizontalAdvance(*m_style.ephemeralLabel) + side() / 2;
    return {width, side()};
}

void XQDeleteButton::mousePressEvent(QMouseEvent* event) {
    // A double click's second press comes here too (QWidget's double-click handler presses).
    m_pressAt = event->timestamp();
    QAbstractButton::mousePressEvent(event);
}

void XQDeleteButton::mouseReleaseEvent(QMouseEvent* event) {
    // The base class emits clicked inside its release handler, so the press time is set just for
    // that call. A keyboard click finds it empty and is never taken for part of a double click.
    // The action must not delete the button directly, because the reset below still touches it
    // afterwards.
    m_clickPressedAt = m_pressAt;
    QAbstractButton::mouseReleaseEvent(event);
    m_clickPressedAt.reset();
}

void XQDeleteButton::handleClick() {
    // A mouse click pressed within the double-click interval of the click before it belongs to
    // that click: it arms (or keeps the button armed), it never confirms.
    const std::optional<quint64> previous = std::exchange(m_lastPressAt, m_clickPressedAt);
    // With an interval of 400 ms, presses at 1000 and 1250 only arm, and one at 1700 confirms,
    // being 450 ms after the last. The >= test keeps the unsigned subtraction from wrapping.
    const bool partOfTheLastClick =
        m_clickPressedAt && previous && *m_clickPressedAt >= *previous &&
        *m_clickPressedAt - *previous < quint64(QGuiApplication::styleHints()->mouseDoubleClickInterval());
    if (!m_armed || partOfTheLastClick) {
        setArmed(true);
        // setArmed returns early when the button is already armed, so the window is restarted
        // here.
        m_disarm.start();
        return;
    }
    m_lastPressAt.reset();
    // Disarmed before the action runs, so an action that opens a dialog does not leave an armed
    // button behind it.
    setArmed(false);
    if (m_action)
        m_action(); // last: the action may schedule this button's removal
}

void XQDeleteButton::setArmed(bool armed) {
    if (m_armed == armed)
        return;
    m_armed = armed;
    if (armed)
        m_disarm.start();
    else
        m_disarm.stop();
    // The caller's tooltip stays the button's own; the armed state only changes what shows. The
    // confirmation showing when the arming ends goes; the next hover shows the caller's text.
    if (underMouse() && QToolTip::isVisible()) {
        if (armed)
            QToolTip::showText(QCursor::pos(), QStringLiteral("Click again to delete"), this);
        else
            QToolTip::hideText();
    }
    // The size hint depends on the armed state, so the layout has to ask for it again.
    updateGeometry();
    update();
}

QString XQDeleteButton::shownToolTip() const {
    return m_armed ? confirmTip : toolTip();
}

bool XQDeleteButton::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip && m_armed) {
        QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(),
                           QStringLiteral("Click again to delete"), this);
        // Handled here, or the base class would show the caller's tooltip instead.
        return true;
    }
    return QAbstractButton::event(event);
}

void XQDeleteButton::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && m_armed) {
        setArmed(false);
        // Accepted so that the same Escape does not also close a surrounding dialog; when unarmed,
        // the key goes to the base class.
        event->accept();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void XQDeleteButton::focusOutEvent(QFocusEvent* event) {
    QAbstractButton::focusOutEvent(event);
    // A click elsewhere ends the arming only when the button had focus; the timer covers the rest.
    setArmed(false);
}

void XQDeleteButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset puts the one-pixel focus outline on pixel centres, so it stays sharp
    // and inside the widget.
    const QRectF bounds = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const QColor base = m_style.color.value_or(palette().color(QPalette::ButtonText));

    QPainterPath capsule;
    capsule.addRoundedRect(bounds, bounds.height() / 2, bounds.height() / 2);
    QColor glyph = base;
    if (m_armed) {
        painter.fillPath(capsule, XQUIStyle::color(XQUIColor::destructive, this));
        glyph = XQUIStyle::color(XQUIColor::white, this);
    } else {
        if (m_style.filled || isDown() || underMouse()) {
            QColor backdrop = base;
            // Pressed wins over filled, and filled over hover: 0.3, 0.2, 0.1.
            backdrop.setAlphaF(isDown() ? 0.3f : (m_style.filled ? 0.2f : 0.1f));
            painter.fillPath(capsule, backdrop);
        }
        if (!isEnabled())
            glyph.setAlphaF(0.4f);
    }
    if (hasFocus()) {
        painter.setPen(QPen(palette().color(QPalette::Highlight), 1));
        painter.drawPath(capsule);
    }

    // A trash can, drawn so that it never depends on an icon theme being installed.
    const qreal s = side();
    // Placed from side(), not the width, so the can stays put when the label widens the button. At
    // side 22 the box is 13.2 wide, 4.4 in from the edge.
    const QRectF iconBox(bounds.left() + (s - s * 0.6) / 2, bounds.top() + (s - s * 0.6) / 2, s * 0.6,
                         s * 0.6);
    QPen pen(glyph, std::max(1.0, s / 14.0), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    const qreal w = iconBox.width();
    const qreal h = iconBox.height();
    const qreal x = iconBox.left();
    const qreal y = iconBox.top();
    painter.drawLine(QPointF(x, y + h * 0.2), QPointF(x + w, y + h * 0.2)); // lid
    painter.drawLine(QPointF(x + w * 0.38, y), QPointF(x + w * 0.62, y));   // handle
    QPainterPath can;
    can.moveTo(x + w * 0.12, y + h * 0.2);
    can.lineTo(x + w * 0.2, y + h);
    can.lineTo(x + w * 0.8, y + h);
    can.lineTo(x + w * 0.88, y + h * 0.2);
    painter.drawPath(can);
    painter.drawLine(QPointF(x + w * 0.5, y + h * 0.4), QPointF(x + w * 0.5, y + h * 0.82)); // rib

    if (m_armed && m_style.ephemeralLabel && !m_style.ephemeralLabel->isEmpty()) {
        // Starts after the icon's square and leaves a quarter side free at the right end: the 64
        // pixel example gives 63 - 16 - 4 = 43 for a 40 pixel text.
        const QRectF textBox(bounds.left() + s, bounds.top(), bounds.width() - s - s / 4, bounds.height());
        painter.setPen(XQUIStyle::color(XQUIColor::white, this));
        painter.drawText(textBox, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                         *m_style.ephemeralLabel);
    }
}
