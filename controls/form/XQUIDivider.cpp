/*
 * Draws a line one pixel thick: the constructor fixes the thickness across the orientation and
 * lets the length expand, and painting fills the whole widget with the colour color() gives.
 */
#include "XQUIDivider.h"

#include <QPainter>

XQUIDivider::XQUIDivider(Qt::Orientation orientation, QWidget* parent) : QWidget(parent) {
    if (orientation == Qt::Horizontal) {
        setFixedHeight(1);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    } else {
        setFixedWidth(1);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    }
}

QColor XQUIDivider::color(const QWidget* widget) {
    return XQUIStyle::color(XQUIColor::secondary, 0.35, widget);
}

void XQUIDivider::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), color(this));
}
