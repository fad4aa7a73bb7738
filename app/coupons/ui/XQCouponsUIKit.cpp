/*
 * Derives a font by scaling the style's body font, keeping whichever unit, points or pixels, it
 * was sized in.
 */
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

} // namespace XQCouponsUIKit
