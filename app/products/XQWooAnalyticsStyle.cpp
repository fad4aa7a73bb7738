/*
 * Picks fixed colour values for the analytics drawing by whether the given widget counts as dark,
 * and derives a lighter shade for the top of a gradient.
 */
#include "XQWooAnalyticsStyle.h"

#include "XQUIStyle.h"

namespace XQWooAnalyticsStyle {

QColor color(XQWooStandardColor which, const QWidget* widget) {
    const bool dark = XQUIStyle::isDark(widget);
    switch (which) {
    case XQWooStandardColor::blue:
        return dark ? QColor(0x0A, 0x84, 0xFF) : QColor(0x00, 0x7A, 0xFF);
    case XQWooStandardColor::green:
        return dark ? QColor(0x30, 0xD1, 0x58) : QColor(0x28, 0xCD, 0x41);
    case XQWooStandardColor::orange:
        return dark ? QColor(0xFF, 0x9F, 0x0A) : QColor(0xFF, 0x95, 0x00);
    case XQWooStandardColor::red:
        return dark ? QColor(0xFF, 0x45, 0x3A) : QColor(0xFF, 0x3B, 0x30);
    case XQWooStandardColor::purple:
        return dark ? QColor(0xBF, 0x5A, 0xF2) : QColor(0xAF, 0x52, 0xDE);
    }
    // Reached only for a value outside the enum; the result is an invalid QColor, which callers
    // can test with isValid().
    return {};
}

QColor gradientTop(const QColor& color) {
    return XQUIStyle::adjustBrightness(color, 0.12);
}

} // namespace XQWooAnalyticsStyle
