/*
 * A timer that runs from show to hide advances an angle by 30 degrees every 80 ms, a full turn in
 * 960 ms, and each step asks for a repaint that draws the arc from that angle.
 */
#include "XQUISpinner.h"

#include "XQUIStyle.h"

#include <QPainter>
#include <algorithm>

XQUISpinner::XQUISpinner(int diameter, QWidget* parent) : QWidget(parent), m_diameter(diameter) {
    setFixedSize(diameter, diameter);
    m_timer.setInterval(80);
    connect(&m_timer, &QTimer::timeout, this, &XQUISpinner::advance);
}

void XQUISpinner::advance() {
    // Animations may have been turned off since the spinner was shown.
    if (!XQUIStyle::animationsEnabled()) {
        m_timer.stop();
        return;
    }
    m_angle = (m_angle + 30) % 360;
    update();
}

void XQUISpinner::showEvent(QShowEvent*) {
    if (XQUIStyle::animationsEnabled())
        m_timer.start();
}

void XQUISpinner::hideEvent(QHideEvent*) {
    m_timer.stop();
}

void XQUISpinner::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal pen = std::max(1.5, m_diameter / 8.0);
    const QRectF r = QRectF(rect()).adjusted(pen, pen, -pen, -pen);
    const QColor text = palette().color(QPalette::WindowText);
    p.setPen(QPen(XQUIStyle::withOpacity(text, 0.25), pen));
    p.drawEllipse(r);
    p.setPen(QPen(text, pen, Qt::SolidLine, Qt::RoundCap));
    // Qt counts sixteenths of a degree counter-clockwise from three o'clock, so taking the angle
    // from 90 turns the arc clockwise.
    p.drawArc(r, (90 - m_angle) * 16, -100 * 16);
}
