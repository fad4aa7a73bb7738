#pragma once

// Pictures of widgets as their window shows them, and the pixels that differ between two of
// them: how the widget tests see a focus mark, a tint or a ring.

#include <QAbstractButton>
#include <QApplication>
#include <QColor>
#include <QImage>
#include <QTest>
#include <QWidget>
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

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

// The class of a widget, with a button's text and tooltip and an accessible name: enough to find
// it in a failure message.
inline QString describe(const QWidget* widget) {
    QString text = QString::fromLatin1(widget->metaObject()->className());
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget))
        text += QStringLiteral(" \"") + button->text() + QStringLiteral("\" ") + button->toolTip();
    if (!widget->accessibleName().isEmpty())
        text += QStringLiteral(" (") + widget->accessibleName() + QStringLiteral(")");
    return text;
}

struct TabStop {
    QWidget* widget;
    int markPixels;   // pixels that change clearly when the stop takes the focus
    int neededPixels; // half the outline: what a mark along the control's edge changes at least
};

// Walks the Tab chain from the widget that has the focus until it comes back to a stop already
// seen (40 stops at the most), taking a picture of each stop with and without the focus.
// `settle` runs the event loop after each change of focus.
inline std::vector<TabStop> walkTabStops(const std::function<void()>& settle) {
    std::vector<TabStop> stops;
    for (int step = 0; step < 40; ++step) {
        QWidget* focused = QApplication::focusWidget();
        if (!focused)
            break;
        const auto seen = [&](const TabStop& stop) { return stop.widget == focused; };
        if (std::find_if(stops.begin(), stops.end(), seen) != stops.end())
            break;
        const QImage marked = shot(focused);
        focused->clearFocus();
        settle();
        const QImage plain = shot(focused);
        focused->setFocus(Qt::TabFocusReason);
        settle();
        stops.push_back({focused, clearlyChangedPixels(plain, marked), focused->width() + focused->height()});
        QTest::keyClick(focused, Qt::Key_Tab);
        settle();
    }
    return stops;
}

} // namespace xq::testing
