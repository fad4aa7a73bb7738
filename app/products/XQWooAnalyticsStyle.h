#pragma once

#include <QColor>
#include <QFont>

class QWidget;

// The standard named colours the analytics widgets draw with, in their light and dark variants
// (the variant follows the widget's palette).
enum class XQWooStandardColor { blue, green, orange, red, purple };

namespace XQWooAnalyticsStyle {

QColor color(XQWooStandardColor which, const QWidget* widget = nullptr);

// The fill of a bar or a card accent: the colour, a little lighter at the top.
QColor gradientTop(const QColor& color);

} // namespace XQWooAnalyticsStyle
