/*
 * Animates the change of screens in an overlay that covers the container. A progress value running
 * from 0 to 1 repaints it, and each paint derives offsets and opacities from that value for a
 * still picture of the old screen and a fresh grab of the new one. The overlay deletes itself when
 * the value arrives.
 */
#include "XQUIScreenTransition.h"

#include <QEvent>
#include <QPainter>
#include <algorithm>

XQUIScreenTransition* XQUIScreenTransition::start(QWidget* container, const QPixmap& outgoing,
                                                  QPoint outgoingPlace, XQUIScreenMotion outgoingMotion,
                                                  QWidget* incoming, XQUIScreenMotion incomingMotion,
                                                  const XQUIStyle::Motion& motion) {
    // Null means that no overlay was made, so the new screen simply shows without a transition.
    if (!container || !XQUIStyle::animationsEnabled() || motion.durationMs <= 0)
        return nullptr;
    auto* transition = new XQUIScreenTransition(container, outgoing, outgoingPlace, outgoingMotion, incoming,
                                                incomingMotion);
    transition->m_progress.animateTo(1.0, motion);
    return transition;
}

XQUIScreenTransition::XQUIScreenTransition(QWidget* container, const QPixmap& outgoing, QPoint outgoingPlace,
                                           XQUIScreenMotion outgoingMotion, QWidget* incoming,
                                           XQUIScreenMotion incomingMotion)
    : QWidget(container), m_outgoing(outgoing), m_outgoingPlace(outgoingPlace),
      m_outgoingMotion(outgoingMotion), m_incoming(incoming), m_incomingMotion(incomingMotion),
      m_progress(
          0.0, [this] { update(); }, this) {
    setObjectName(QStringLiteral("screenTransition"));
    // Mouse events pass through to the widgets beneath while the overlay covers them.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    setGeometry(container->rect());
    container->installEventFilter(this);
    // Connected here, before start() sets the value moving, so the arrival that removes the
    // overlay cannot be missed.
    connect(&m_progress, &XQUIAnimatedValue::arrived, this, &QObject::deleteLater);
    raise();
    show();
}

// The offset that puts a screen one full width out of view, mirrored for right-to-left layouts; a
// fade has none. At width 800, left to right, a leading edge gives -800: at progress 0.25 an
// incoming screen is drawn at -600, an outgoing one at -200.
QPointF XQUIScreenTransition::pastEdge(XQUIScreenMotion motion) const {
    const qreal w = width();
    switch (motion) {
    case XQUIScreenMotion::leadingEdge:
        return {isRightToLeft() ? w : -w, 0.0};
    case XQUIScreenMotion::trailingEdge:
        return {isRightToLeft() ? -w : w, 0.0};
    case XQUIScreenMotion::fade:
        break;
    }
    return {};
}

QPointF XQUIScreenTransition::incomingOffset() const {
    return pastEdge(m_incomingMotion) * (1.0 - progress());
}

qreal XQUIScreenTransition::incomingOpacity() const {
    // The clamp keeps the opacity between 0 and 1 even if the progress runs past an end.
    return m_incomingMotion == XQUIScreenMotion::fade ? std::clamp<qreal>(progress(), 0.0, 1.0) : 1.0;
}

QPointF XQUIScreenTransition::outgoingOffset() const {
    return pastEdge(m_outgoingMotion) * progress();
}

qreal XQUIScreenTransition::outgoingOpacity() const {
    return m_outgoingMotion == XQUIScreenMotion::fade ? std::clamp<qreal>(1.0 - progress(), 0.0, 1.0) : 1.0;
}

void XQUIScreenTransition::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // What lies behind both screens.
    p.fillRect(rect(), palette().window());
    if (!m_outgoing.isNull() && outgoingOpacity() > 0.0) {
        p.setOpacity(outgoingOpacity());
        p.drawPixmap(QPointF(m_outgoingPlace) + outgoingOffset(), m_outgoing);
    }
    // The new screen as it is now; until it has been laid out and shown there is nothing to draw.
    if (m_incoming && m_incoming->isVisible() && incomingOpacity() > 0.0) {
        p.setOpacity(incomingOpacity());
        // Grabbed anew at each paint, so changes the new screen makes during the transition are
        // seen.
        p.drawPixmap(QPointF(m_incoming->pos()) + incomingOffset(), m_incoming->grab());
    }
}

bool XQUIScreenTransition::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}
