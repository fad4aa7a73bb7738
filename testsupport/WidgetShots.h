#pragma once

// Pictures of widgets as their window shows them, and the pixels that differ between two of
// them: how the widget tests see a focus mark, a tint or a ring.

#include <QColor>
#include <QImage>
#include <QWidget>
#include <cstdlib>
#include <optional>

namespace xq::testing {

// The widget as its window shows it: its own picture has no backdrop behind its translucent parts.
inline QImage shot(QWidget* widget) {
    QWidget* window = widget->window();
    const QRect area(widget->mapTo(window, QPoint(0, 0)), widget->size());
    return window->grab(area).toImage().convertToFormat(QImage::Format_RGB32);
}

inline bool clearlyApart(QRgb p, QRgb q) {
    return std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q)) > 90;
}

// Pixels that change clearly between the two pictures and, when a fill is given, end up clearly
// apart from it too (a ring in the fill's own colour only makes the control look bigger).
inline int clearlyChangedPixels(const QImage& a, const QImage& b, std::optional<QColor> fill = std::nullopt) {
    if (a.size() != b.size())
        return a.width() * a.height();
    int changed = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb after = b.pixel(x, y);
            if (clearlyApart(a.pixel(x, y), after) && (!fill || clearlyApart(fill->rgb(), after)))
                ++changed;
        }
    return changed;
}

} // namespace xq::testing
