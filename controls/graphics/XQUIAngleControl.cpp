/*
 * Draws a dial whose handle shows a bound angle, and writes the angle back while the handle is
 * dragged. Painting and hit testing share handleCentre(), in coordinates that start at
 * dialOrigin(), so the handle is caught exactly where it is drawn. A press on the handle arms a
 * drag, the first moves must cover a minimum distance, and after that each move derives the angle
 * from the pointer's position. The angle lives only in the binding; the widget keeps just the
 * state of the drag.
 */
#include "XQUIAngleControl.h"

#include "XQUIGeometry.h"
#include "XQUIStyle.h"

#include <QMouseEvent>
#include <QPainter>
#include <cmath>

XQUIAngleControl::XQUIAngleControl(XQBinding<double> angle, XQUIAngleControlSize size,
                                   std::optional<qreal> customDiameter, QWidget* parent)
    : QWidget(parent), m_angle(std::move(angle)), m_size(size), m_customDiameter(customDiameter) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(QStringLiteral("Angle"));
}

// A custom diameter replaces only the dial's size; ring, ticks and handle still follow the size
// variant. An unusable one gives 0, at which the control draws nothing and takes no press.
qreal XQUIAngleControl::diameter() const {
    if (m_customDiameter)
        return std::isfinite(*m_customDiameter) && *m_customDiameter > 0 ? *m_customDiameter : 0;
    return isNormal() ? 80 : 50;
}

qreal XQUIAngleControl::ringWidth() const {
    return isNormal() ? 4 : 2.5;
}
qreal XQUIAngleControl::tickWidth() const {
    return isNormal() ? 2 : 1.2;
}
qreal XQUIAngleControl::tickLength(int index) const {
    // Ticks are 15 degrees apart, so every sixth marks a quarter turn and every third 45 degrees.
    // The test for 6 must come first, as its multiples are multiples of 3 too.
    if (index % 6 == 0)
        return isNormal() ? 8 : 5;
    if (index % 3 == 0)
        return isNormal() ? 6 : 4;
    return isNormal() ? 4 : 2.5;
}
qreal XQUIAngleControl::tickInset() const {
    return isNormal() ? 6 : 4;
}
qreal XQUIAngleControl::handleDiameter() const {
    return isNormal() ? 12 : 8;
}

QSize XQUIAngleControl::sizeHint() const {
    const qreal d = diameter();
    if (d <= 0)
        return {0, 0};
    // The handle sits on the ring's centre line and reaches half its diameter past the dial.
    const int side = int(std::ceil(d + handleDiameter()));
    return {side, side};
}

QPointF XQUIAngleControl::dialOrigin() const {
    const qreal d = diameter();
    return {(width() - d) / 2, (height() - d) / 2};
}

// Zero points up and y grows downwards, hence sine for x and minus cosine for y. On an 80 px dial,
// 0 degrees gives (40, 0) and 90 degrees gives (80, 40).
QPointF XQUIAngleControl::handleCentre() const {
    const qreal d = diameter();
    const double radians = m_angle.get() * M_PI / 180.0;
    return {d / 2 + std::sin(radians) * d / 2, d / 2 - std::cos(radians) * d / 2};
}

void XQUIAngleControl::paintEvent(QPaintEvent*) {
    const qreal d = diameter();
    if (d <= 0)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(dialOrigin());
    const QColor faint = XQUIStyle::color(XQUIColor::secondary, 0.3, this);
    QPen ring(faint, ringWidth(), Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    p.setPen(ring);
    p.setBrush(Qt::NoBrush);
    // The stroke is centred on the circle that fills the d × d frame.
    p.drawEllipse(QRectF(0, 0, d, d));
    p.setPen(Qt::NoPen);
    p.setBrush(faint);
    // Each tick is drawn as if at the top and turned into place about the centre; save and restore
    // keep the rotations from adding up. On the normal dial a quarter tick is centred at -40 + 6 =
    // -34 and runs from -38 to -30, starting at the ring's inner edge.
    for (int i = 0; i < 24; ++i) {
        p.save();
        p.translate(d / 2, d / 2);
        p.rotate(i * 15.0);
        const qreal length = tickLength(i);
        const qreal centreY = -d / 2 + tickInset();
        p.drawRect(QRectF(-tickWidth() / 2, centreY - length / 2, tickWidth(), length));
        p.restore();
    }
    const double angle = m_angle.get();
    // An angle that is not finite has no place on the ring, so the dial shows without a handle.
    if (std::isfinite(angle)) {
        p.setBrush(XQUIStyle::color(XQUIColor::accent, this));
        const qreal h = handleDiameter();
        p.drawEllipse(handleCentre(), h / 2, h / 2);
    }
}

void XQUIAngleControl::mousePressEvent(QMouseEvent* event) {
    m_pressedOnHandle = false;
    m_dragging = false;
    const qreal d = diameter();
    if (event->button() != Qt::LeftButton || d <= 0 || !std::isfinite(m_angle.get())) {
        QWidget::mousePressEvent(event);
        return;
    }
    const QPointF local = event->position() - dialOrigin();
    const QPointF toHandle = local - handleCentre();
    const qreal reach = handleDiameter() / 2;
    // Compares squared distances, which saves the root. A press elsewhere on the dial goes to the
    // base class and does not move the handle.
    if (QPointF::dotProduct(toHandle, toHandle) <= reach * reach) {
        m_pressedOnHandle = true;
        m_pressAt = event->position();
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void XQUIAngleControl::mouseMoveEvent(QMouseEvent* event) {
    if (!m_pressedOnHandle || !(event->buttons() & Qt::LeftButton))
        return;
    const QPointF travel = event->position() - m_pressAt;
    // A travel of (6, 8) is exactly 10 and starts the drag. Once it has started the distance no
    // longer matters, so the pointer may come back to where it was pressed.
    if (!m_dragging && std::hypot(travel.x(), travel.y()) < kMinimumDragDistance)
        return;
    m_dragging = true;
    const QPointF local = event->position() - dialOrigin();
    const bool snap = event->modifiers().testFlag(Qt::ControlModifier);
    const double a = XQUIGeometry::angleAtPoint(local, diameter(), snap);
    // Moves that land on the angle already bound (snapped moves mostly) write nothing.
    if (a == m_angle.get())
        return;
    m_angle.set(a);
    update();
}

void XQUIAngleControl::mouseReleaseEvent(QMouseEvent* event) {
    m_pressedOnHandle = false;
    m_dragging = false;
    QWidget::mouseReleaseEvent(event);
}
