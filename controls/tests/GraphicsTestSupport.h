/*
 * Builds mouse, enter and leave events by hand and delivers them to one widget, bypassing the
 * window system, so the widget has handled each event by the time the helper returns. The helpers
 * keep no state between calls: a drag needs a press before it and a release after it from the
 * caller.
 */
#pragma once

#include "TestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEnterEvent>
#include <QLayout>
#include <QMouseEvent>
#include <QTest>

// Pointer events sent straight to one widget, with the button state a real drag has.
namespace pointer {

inline void send(QWidget* w, QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons buttons,
                 Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QMouseEvent e(type, at, w->mapToGlobal(at), button, buttons, modifiers);
    QApplication::sendEvent(w, &e);
}
inline void press(QWidget* w, QPointF at, Qt::KeyboardModifiers m = Qt::NoModifier) {
    send(w, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton, m);
}
inline void drag(QWidget* w, QPointF at, Qt::KeyboardModifiers m = Qt::NoModifier) {
    // A move is caused by no button, so the held left button appears only in the buttons state.
    send(w, QEvent::MouseMove, at, Qt::NoButton, Qt::LeftButton, m);
}
inline void release(QWidget* w, QPointF at) {
    send(w, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
}
inline void doubleClick(QWidget* w, QPointF at) {
    // Qt delivers a double click as press, release, double click, release, so the widget also sees
    // the first full click.
    press(w, at);
    release(w, at);
    send(w, QEvent::MouseButtonDblClick, at, Qt::LeftButton, Qt::LeftButton);
    release(w, at);
}
inline void hover(QWidget* w, QPointF at) {
    QEnterEvent enter(at, w->mapToGlobal(at), w->mapToGlobal(at));
    QApplication::sendEvent(w, &enter);
    send(w, QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton);
}
inline void leave(QWidget* w) {
    QEvent e(QEvent::Leave);
    QApplication::sendEvent(w, &e);
}

} // namespace pointer

inline void showAndWait(QWidget& w) {
    w.show();
    (void)QTest::qWaitForWindowExposed(&w);
}

// Whether two colours are close (antialiasing and blending move a few steps).
inline bool near(QColor a, QColor b, int tolerance = 12) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}
