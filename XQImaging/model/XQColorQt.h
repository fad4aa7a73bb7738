#pragma once

#include "XQColor.h"

#include <QColor>

namespace xq {

// XQColor ⇄ QColor (the platform colour of the imaging library).
inline QColor toQColor(const XQColor& c) {
    auto unit = [](double v) { return std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0.0; };
    return QColor::fromRgbF(float(unit(c.red)), float(unit(c.green)), float(unit(c.blue)),
                            float(unit(c.alpha)));
}
inline XQColor fromQColor(const QColor& c) {
    const QColor rgb = c.toRgb();
    return XQColor(rgb.redF(), rgb.greenF(), rgb.blueF(), rgb.alphaF());
}

} // namespace xq
