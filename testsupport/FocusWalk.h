#pragma once

// The keyboard's way round a window: the stops Tab and Shift+Tab reach, and whether each can be
// seen, for the tests of the screens' Tab order.

#include "WidgetShots.h"

#include <QApplication>
#include <QScrollArea>
#include <QTest>
#include <QWidget>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <vector>

namespace xq::testing {

// Every control of the window that Tab may stop at now: shown, enabled, taking focus by Tab and
// not handing it on to another widget.
inline std::vector<QWidget*> tabCandidates(QWidget* window) {
    std::vector<QWidget*> result;
    for (QWidget* w : window->findChildren<QWidget*>())
        if (w->window() == window && w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus) &&
            !w->focusProxy())
            result.push_back(w);
    return result;
}

// What the user can see of a widget: shown, with a size, and some of it inside every widget
// around it (a control scrolled out of its scroll area's view is not seen).
inline bool seen(QWidget* w) {
    if (!w->isVisible() || w->width() <= 0 || w->height() <= 0)
        return false;
    QRect area = w->rect();
    QWidget* child = w;
    for (QWidget* parent = w->parentWidget(); parent && !child->isWindow(); parent = parent->parentWidget()) {
        area = QRect(child->mapTo(parent, area.topLeft()), area.size()) & parent->rect();
        if (area.isEmpty())
            return false;
        child = parent;
    }
    return true;
}

struct Walk {
    std::vector<QWidget*> stops; // from the start, each once
    bool cameBack = false;       // the key led back to the start
};

// Presses Tab (or Shift+Tab) from the start until the focus comes back to it, or repeats a stop
// without it, or 120 presses have passed.
inline Walk walk(QWidget* start, bool forward, const std::function<void()>& settle) {
    Walk result;
    start->setFocus(Qt::TabFocusReason);
    settle();
    result.stops.push_back(QApplication::focusWidget());
    for (int press = 0; press < 120; ++press) {
        QWidget* focused = QApplication::focusWidget();
        if (!focused)
            break;
        if (forward)
            QTest::keyClick(focused, Qt::Key_Tab);
        else
            QTest::keyClick(focused, Qt::Key_Backtab, Qt::ShiftModifier);
        settle();
        QWidget* now = QApplication::focusWidget();
        if (now == result.stops.front()) {
            result.cameBack = true;
            break;
        }
        if (std::find(result.stops.begin(), result.stops.end(), now) != result.stops.end())
            break;
        result.stops.push_back(now);
    }
    return result;
}

inline std::string names(const std::vector<QWidget*>& widgets) {
    std::string text;
    for (QWidget* w : widgets)
        text += "\n  " + describe(w).toStdString() + " " + w->objectName().toStdString() + " in " +
                (w->parentWidget() ? describe(w->parentWidget()).toStdString() : std::string("no parent"));
    return text;
}

// Tab goes once round the whole window, in screen order, through every control the screen shows,
// and stops at nothing the user cannot see; Shift+Tab goes the same way back.
inline void expectRoundTheWindow(QWidget* window, const std::vector<QWidget*>& inScreenOrder,
                                 const std::function<void()>& settle) {
    QWidget* start = inScreenOrder.front();
    const Walk forward = walk(start, true, settle);
    EXPECT_TRUE(forward.cameBack) << "Tab does not come back round:" << names(forward.stops);
    for (QWidget* stop : forward.stops) {
        EXPECT_TRUE(seen(stop)) << "Tab stops at a control nobody sees: " << describe(stop).toStdString()
                                << " at " << stop->mapTo(window, QPoint(0, 0)).y() << " of "
                                << window->height();
        // A scroll area framing other controls shows no mark of its own when it has the focus.
        EXPECT_EQ(qobject_cast<QScrollArea*>(stop), nullptr)
            << "Tab stops at the frame around " << describe(stop).toStdString() << "'s controls";
    }

    std::vector<QWidget*> reached = forward.stops;
    std::vector<QWidget*> candidates = tabCandidates(window);
    std::sort(reached.begin(), reached.end());
    std::sort(candidates.begin(), candidates.end());
    std::vector<QWidget*> missed;
    std::set_difference(candidates.begin(), candidates.end(), reached.begin(), reached.end(),
                        std::back_inserter(missed));
    EXPECT_TRUE(missed.empty()) << "Tab never reaches:" << names(missed);

    // The named controls come in the order the screen shows them.
    std::vector<QWidget*> order;
    for (QWidget* stop : forward.stops)
        if (std::find(inScreenOrder.begin(), inScreenOrder.end(), stop) != inScreenOrder.end())
            order.push_back(stop);
    EXPECT_EQ(order, inScreenOrder) << "stops:" << names(forward.stops);

    const Walk back = walk(start, false, settle);
    EXPECT_TRUE(back.cameBack) << "Shift+Tab does not come back round:" << names(back.stops);
    std::vector<QWidget*> reversed(forward.stops.begin() + 1, forward.stops.end());
    std::reverse(reversed.begin(), reversed.end());
    reversed.insert(reversed.begin(), start);
    EXPECT_EQ(back.stops, reversed) << "Shift+Tab:" << names(back.stops);
}

} // namespace xq::testing
