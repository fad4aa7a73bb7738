/*
 * Lays a transparent child widget over a control and strokes a rounded outline there while the
 * control has keyboard focus. attach() creates the ring or updates the one already present, which
 * of() finds through a property on the control. The ring then watches the control's events, and
 * follow() brings its size, visibility and stacking into line after each one that matters.
 */
#include "XQUIFocusRing.h"

#include "XQUIStyle.h"

#include <QAbstractScrollArea>
#include <QEvent>
#include <QPainter>
#include <QPainterPath>

namespace {
const char* const ringProperty = "xqFocusRing";
}

XQUIFocusRing::XQUIFocusRing(QWidget* control, qreal radius, QColor color)
    : QWidget(control), m_control(control), m_radius(radius), m_color(std::move(color)) {
    setObjectName(QStringLiteral("focusRing"));
    // The ring covers the whole control, so clicks have to pass through to what lies beneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::NoFocus);
    control->installEventFilter(this);
    // Stored as a plain QObject pointer, the type of() reads back before casting it.
    control->setProperty(ringProperty, QVariant::fromValue(static_cast<QObject*>(this)));
    follow();
}

XQUIFocusRing* XQUIFocusRing::attach(QWidget* control, qreal radius, QColor color) {
    if (!control)
        return nullptr;
    if (XQUIFocusRing* ring = of(control)) {
        ring->setRadius(radius);
        ring->setColor(std::move(color));
        return ring;
    }
    return new XQUIFocusRing(control, radius, std::move(color));
}

XQUIFocusRing* XQUIFocusRing::of(const QWidget* control) {
    if (!control)
        return nullptr;
    return qobject_cast<XQUIFocusRing*>(control->property(ringProperty).value<QObject*>());
}

void XQUIFocusRing::setColor(QColor color) {
    m_color = std::move(color);
    update();
}

QColor XQUIFocusRing::shownColor() const {
    // Without a valid colour of its own the ring looks up the accent at each call, so a repaint
    // picks up a changed one.
    return m_color.isValid() ? m_color : XQUIStyle::color(XQUIColor::accent, m_control);
}

void XQUIFocusRing::setRadius(qreal radius) {
    m_radius = radius;
    update();
}

void XQUIFocusRing::follow() {
    if (!m_control)
        return;
    setGeometry(m_control->rect());
    setVisible(m_control->hasFocus());
    // Above every other child (a scroll area's viewport and the rows in it included).
    raise();
}

bool XQUIFocusRing::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_control) {
        switch (event->type()) {
        case QEvent::Resize:
        case QEvent::FocusIn:
        case QEvent::FocusOut:
        case QEvent::Show:
        // A child added later is stacked above the ring, so it has to be raised again.
        case QEvent::ChildAdded:
            follow();
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void XQUIFocusRing::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // A pen strokes half its width to either side of the path; the inset keeps the outer half from
    // being clipped.
    const qreal half = width / 2.0;
    const QRectF ring = QRectF(rect()).adjusted(half, half, -half, -half);
    // Limited to half the shorter side: an outline of 40 by 16 with radius 12 is drawn with 8.
    const qreal radius = std::max<qreal>(0, std::min({m_radius, ring.width() / 2, ring.height() / 2}));
    p.setPen(QPen(shownColor(), width));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(ring, radius, radius);
}
