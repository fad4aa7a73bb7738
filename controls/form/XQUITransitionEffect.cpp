/*
 * Draws a widget's pixmap shifted and faded by the state last given to setState, which asks for a
 * redraw only when that state changes.
 */
#include "XQUITransitionEffect.h"

#include <QPainter>
#include <algorithm>

XQUITransitionEffect::XQUITransitionEffect(QObject* parent) : QGraphicsEffect(parent) {}

void XQUITransitionEffect::setState(qreal opacity, QPointF offset) {
    opacity = std::clamp<qreal>(opacity, 0.0, 1.0);
    if (opacity == m_opacity && offset == m_offset)
        return;
    const bool moved = offset != m_offset;
    m_opacity = opacity;
    m_offset = offset;
    // The old place and the new one both need drawing again.
    if (moved)
        updateBoundingRect();
    update();
}

// Covers the resting place and the shifted one: a rectangle from 0 to 100 with an offset of 30
// gives 0 to 130.
QRectF XQUITransitionEffect::boundingRectFor(const QRectF& rect) const {
    return rect.united(rect.translated(m_offset));
}

void XQUITransitionEffect::draw(QPainter* painter) {
    if (m_opacity <= 0.0)
        return;
    if (m_opacity >= 1.0 && m_offset.isNull()) {
        drawSource(painter);
        return;
    }
    QPoint origin;
    const QPixmap pixmap = sourcePixmap(Qt::LogicalCoordinates, &origin, QGraphicsEffect::NoPad);
    if (pixmap.isNull())
        return;
    painter->save();
    // Multiplied, so an opacity already on the painter still counts: 0.5 under 0.5 draws at 0.25.
    painter->setOpacity(painter->opacity() * m_opacity);
    painter->drawPixmap(QPointF(origin) + m_offset, pixmap);
    painter->restore();
}
