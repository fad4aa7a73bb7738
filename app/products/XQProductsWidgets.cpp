/*
 * Paints the products screens' small indicators: a rounded loading badge and a progress ring. The
 * ring widget keeps a progress value and a text. A new text or a font change recomputes its fixed
 * size, while a new value alone only repaints it. Painting hands the stored values to the free
 * ring function, then draws the text over the middle.
 */
#include "XQProductsWidgets.h"

#include "XQSymbol.h"
#include "XQUIPlainLabel.h"
#include "XQUISpinner.h"
#include "XQUIStyle.h"

#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace xq::products {

LoadingPill::LoadingPill(Layout layout, QWidget* parent) : QWidget(parent) {
    const bool vertical = layout == Layout::stacked;
    QBoxLayout* box = vertical ? static_cast<QBoxLayout*>(new QVBoxLayout(this))
                               : static_cast<QBoxLayout*>(new QHBoxLayout(this));
    box->setContentsMargins(vertical ? 8 : 12, vertical ? 8 : 12, vertical ? 8 : 12, vertical ? 8 : 12);
    box->setSpacing(vertical ? 2 : 10);
    auto* spinner = new XQUISpinner(vertical ? 13 : 16, this);
    box->addWidget(spinner, 0, Qt::AlignCenter);
    auto* text = new XQUIPlainLabel(QStringLiteral("Loading..."), this);
    text->setObjectName(QStringLiteral("loadingText"));
    text->setFont(vertical ? XQUIStyle::font(XQUIFixedTextStyle::smallLabel, this)
                           : XQUIStyle::font(XQUITextStyle::body, this));
    XQUIStyle::setTextColor(text, XQUIStyle::color(XQUIColor::secondary));
    box->addWidget(text, 0, Qt::AlignCenter);
}

void LoadingPill::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 8, 8);
    p.fillPath(path, XQUIStyle::adjustBrightness(XQUIStyle::color(XQUIColor::controlBackground, this), 0.06));
}

void paintRing(QPainter& painter, const QRectF& box, double progress, double lineWidth, const QColor& accent,
               double trackOpacity) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // A pen is centred on its path, so the circle is drawn in by half the line width to keep the
    // whole stroke inside the box.
    const QRectF circle = box.adjusted(lineWidth / 2, lineWidth / 2, -lineWidth / 2, -lineWidth / 2);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(XQUIStyle::withOpacity(accent, trackOpacity), lineWidth, Qt::SolidLine, Qt::FlatCap));
    painter.drawEllipse(circle);
    // At zero or below only the track shows, since a round-capped pen could leave a dot for an
    // empty arc. From 1 up the ring is a full circle. In between, Qt counts sixteenths of a degree
    // from three o'clock, counter-clockwise: 90 * 16 starts at the top and a negative span runs
    // clockwise, so 0.25 spans -1440.
    if (progress > 0) {
        painter.setPen(QPen(accent, lineWidth, Qt::SolidLine, Qt::RoundCap));
        if (progress >= 1)
            painter.drawEllipse(circle);
        else
            painter.drawArc(circle, 90 * 16, -int(std::lround(progress * 360 * 16)));
    }
    painter.restore();
}

RingView::RingView(int side, double lineWidth, QWidget* parent)
    : QWidget(parent), m_side(side), m_lineWidth(lineWidth) {
    fitToText();
}

void RingView::setProgress(double progress, const QString& text) {
    m_progress = progress;
    if (text != m_text) {
        m_text = text;
        fitToText();
    }
    update();
}

QFont RingView::textFont() const {
    return XQUIStyle::font(XQUIFixedTextStyle::ringFigure, this);
}

int RingView::side() const {
    // The text's width is the chord through the centre; a little room keeps it off the stroke.
    const double needed =
        m_text.isEmpty() ? 0.0 : QFontMetricsF(textFont()).horizontalAdvance(m_text) + 2 * m_lineWidth + 2;
    // Rounding up keeps a fraction of a pixel from being lost. With a line width of 4, a text 40
    // wide needs 40 + 8 + 2 = 50, which is also the side that makes textRoom() give back 40.
    return std::max(m_side, int(std::ceil(needed)));
}

double RingView::textRoom() const {
    return std::min(width(), height()) - 2 * m_lineWidth - 2;
}

void RingView::fitToText() {
    setFixedSize(side(), side());
    updateGeometry();
}

void RingView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The measured text width depends on the font, so the fixed side is worked out again.
    if (event->type() == QEvent::FontChange)
        fitToText();
}

void RingView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paintRing(p, QRectF(rect()), m_progress, m_lineWidth, XQUIStyle::color(XQUIColor::accent, this), 0.15);
    if (!m_text.isEmpty()) {
        p.setFont(textFont());
        p.setPen(XQUIStyle::color(XQUIColor::primary, this));
        p.drawText(rect(), Qt::AlignCenter, m_text);
    }
}

} // namespace xq::products
