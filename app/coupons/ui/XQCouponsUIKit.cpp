#include "XQCouponsUIKit.h"

#include "XQUIPlainLabel.h"
#include "XQUIStyle.h"

#include <QPainter>
#include <QPainterPath>

namespace XQCouponsUIKit {

QFont font(double points, QFont::Weight weight, const QWidget* widget) {
    QFont f = XQUIStyle::font(XQUITextStyle::body, weight, widget);
    const double factor = points / 13.0;
    if (f.pointSizeF() > 0)
        f.setPointSizeF(f.pointSizeF() * factor);
    else if (f.pixelSize() > 0)
        f.setPixelSize(std::max(1, int(f.pixelSize() * factor + 0.5)));
    return f;
}

QLabel* plainLabel(const QString& text, QWidget* parent) {
    auto* label = new XQUIPlainLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    return label;
}

QWidget* divider(QWidget* parent) {
    auto* line = new QWidget(parent);
    line->setFixedHeight(1);
    line->setAutoFillBackground(true);
    QPalette pal = line->palette();
    pal.setColor(QPalette::Window, XQUIStyle::color(XQUIColor::secondary, 0.35, line));
    line->setPalette(pal);
    return line;
}

} // namespace XQCouponsUIKit

XQCouponsSpinner::XQCouponsSpinner(int diameter, QWidget* parent) : QWidget(parent), m_diameter(diameter) {
    setFixedSize(diameter, diameter);
    m_timer.setInterval(50);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        m_angle = (m_angle + 30) % 360;
        update();
    });
}

void XQCouponsSpinner::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal pen = std::max(1.5, m_diameter / 8.0);
    const QRectF r = QRectF(rect()).adjusted(pen, pen, -pen, -pen);
    p.setPen(QPen(XQUIStyle::color(XQUIColor::secondary, 0.3, this), pen));
    p.drawEllipse(r);
    p.setPen(QPen(XQUIStyle::color(XQUIColor::primary, this), pen, Qt::SolidLine, Qt::RoundCap));
    p.drawArc(r, (90 - m_angle) * 16, -100 * 16);
}

void XQCouponsSpinner::showEvent(QShowEvent*) {
    if (XQUIStyle::animationsEnabled())
        m_timer.start();
}

void XQCouponsSpinner::hideEvent(QHideEvent*) {
    m_timer.stop();
}

XQCouponsDeferredRefresh::XQCouponsDeferredRefresh(QObject* owner, std::function<void()> refresh)
    : QObject(owner), m_refresh(std::move(refresh)) {
    m_timer.setSingleShot(true);
    m_timer.setInterval(0);
    connect(&m_timer, &QTimer::timeout, this, [this] { m_refresh(); });
}
