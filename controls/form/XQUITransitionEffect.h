#pragma once

#include <QGraphicsEffect>
#include <QPointF>

// Draws a widget moved by an offset and at an opacity, as its coming or going transition has it
// at the moment; the move may carry it past its own rectangle (the parent clips it). Disabled,
// or at rest (no offset, full opacity), the widget draws as it is.
class XQUITransitionEffect : public QGraphicsEffect {
    Q_OBJECT
public:
    explicit XQUITransitionEffect(QObject* parent = nullptr);

    void setState(qreal opacity, QPointF offset);
    qreal opacity() const { return m_opacity; }
    QPointF offset() const { return m_offset; }

    QRectF boundingRectFor(const QRectF& rect) const override;

protected:
    void draw(QPainter* painter) override;

private:
    qreal m_opacity = 1.0;
    QPointF m_offset;
};
