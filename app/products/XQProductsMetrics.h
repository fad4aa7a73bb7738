#pragma once

#include "XQUIStyle.h"

#include <QApplication>
#include <QFontInfo>
#include <QScreen>
#include <QWidget>
#include <algorithm>
#include <cmath>

// Lengths of the product screens that follow the text: a box, a symbol or a gap the screens name
// in points of a 13-point body (as their text sizes are), in pixels at the widget's body font. At
// a larger desktop font (or more dots per inch) they grow with the text beside them.
namespace xq::products {

// The body font's size in pixels.
inline qreal bodyPixels(const QWidget* widget = nullptr) {
    const QFont body = XQUIStyle::font(XQUITextStyle::body, widget);
    if (body.pixelSize() > 0)
        return body.pixelSize();
    qreal dpi = 96;
    if (widget)
        dpi = widget->logicalDpiY();
    else if (const QScreen* screen = QApplication::primaryScreen())
        dpi = screen->logicalDotsPerInchY();
    return body.pointSizeF() * dpi / 72.0;
}

// `points` of a 13-point body in pixels at the widget's body font, never fewer pixels than
// points: at the usual desktop fonts the lengths are those the screens name, and they grow with
// a larger text.
inline int designPixels(qreal points, const QWidget* widget = nullptr) {
    return std::max(int(std::lround(points)), int(std::lround(points * bodyPixels(widget) / 13.0)));
}

} // namespace xq::products
