#pragma once

// Reading the colour a text is drawn in from a grab of the screen.

#include <QColor>
#include <QImage>
#include <QLabel>
#include <QPoint>
#include <QRect>
#include <QWidget>
#include <cstdlib>

namespace drawn {

inline bool near(const QColor& a, const QColor& b, int tolerance) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

// `c` drawn over the opaque `background`.
inline QColor over(const QColor& c, const QColor& background) {
    const auto mix = [a = c.alphaF()](float top, float bottom) { return top * a + bottom * (1 - a); };
    return QColor::fromRgbF(mix(c.redF(), background.redF()), mix(c.greenF(), background.greenF()),
                            mix(c.blueF(), background.blueF()));
}

// The colour a text is drawn in: of the pixels of its label, the one farthest from the background.
inline QColor ink(const QImage& image, const QRect& label, const QColor& background) {
    QColor farthest = background;
    int distance = -1;
    for (int y = label.top(); y <= label.bottom(); ++y)
        for (int x = label.left(); x <= label.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            const int d = std::abs(c.red() - background.red()) + std::abs(c.green() - background.green()) +
                          std::abs(c.blue() - background.blue());
            if (d > distance) {
                distance = d;
                farthest = c;
            }
        }
    return farthest;
}

// The colour a label's text shows in, read from a grab of its window; the background is read at the
// label's top leading corner, above the capitals of its first line.
inline QColor labelInk(const QLabel* label) {
    QWidget* window = label->window();
    const QImage image = window->grab().toImage();
    const qreal ratio = image.devicePixelRatio();
    const QRect inWindow(label->mapTo(window, QPoint(0, 0)), label->size());
    const QRect pixels((QPointF(inWindow.topLeft()) * ratio).toPoint(),
                       (QSizeF(inWindow.size()) * ratio).toSize());
    const QColor background = image.pixelColor(pixels.topLeft());
    return ink(image, pixels, background);
}

// The colour `c` as drawn over what lies at a label's top leading corner.
inline QColor labelExpected(const QLabel* label, const QColor& c) {
    QWidget* window = label->window();
    const QImage image = window->grab().toImage();
    const qreal ratio = image.devicePixelRatio();
    const QRect inWindow(label->mapTo(window, QPoint(0, 0)), label->size());
    return over(c, image.pixelColor((QPointF(inWindow.topLeft()) * ratio).toPoint()));
}

} // namespace drawn
