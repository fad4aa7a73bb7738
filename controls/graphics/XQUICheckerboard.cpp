/*
 * Paints a board of two alternating colours over the whole widget. paintEvent() only passes the
 * widget's size and colours to draw(), which is static and can paint on any painter, and which
 * does all the checking of sizes.
 */
#include "XQUICheckerboard.h"

#include <QPainter>
#include <cmath>

XQUICheckerboard::XQUICheckerboard(XQUICheckerboardSize size, std::optional<qreal> customSquareSize,
                                   QColor color1, QColor color2, QWidget* parent)
    : QWidget(parent), m_size(size), m_customSquareSize(customSquareSize), m_color1(color1),
      m_color2(color2) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

// A custom side is returned unchecked; draw() turns away unusable ones.
qreal XQUICheckerboard::squareSide() const {
    if (m_customSquareSize)
        return *m_customSquareSize;
    return m_size == XQUICheckerboardSize::normal ? 20.0 : 10.0;
}

qint64 XQUICheckerboard::draw(QPainter& painter, const QSizeF& canvas, qreal side, const QColor& color1,
                              const QColor& color2) {
    if (!std::isfinite(side) || side <= 0)
        return 0;
    const double w = canvas.width();
    const double h = canvas.height();
    // Written as !(w > 0) so that NaN is refused too.
    if (!(w > 0) || !(h > 0) || !std::isfinite(w) || !std::isfinite(h))
        return 0;
    // Rounded up so that the far edges are covered: 205 px at a side of 20 takes 11 columns, and
    // the last reaches to 220, past the canvas.
    const double rows = std::ceil(h / side);
    const double columns = std::ceil(w / side);
    // Compared as doubles before the conversion, since a tiny side could give counts that no int
    // holds. The limit equals 2048 x 2048 cells.
    if (!(rows * columns <= double(kMaxCells)))
        return 0;
    const int rowCount = int(rows);
    const int columnCount = int(columns);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    qint64 drawn = 0;
    for (int r = 0; r < rowCount; ++r) {
        for (int c = 0; c < columnCount; ++c) {
            painter.setBrush((r + c) % 2 == 0 ? color2 : color1);
            painter.drawRect(QRectF(c * side, r * side, side, side));
            ++drawn;
        }
    }
    painter.restore();
    return drawn;
}

void XQUICheckerboard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    draw(p, QSizeF(size()), squareSide(), m_color1, m_color2);
}
