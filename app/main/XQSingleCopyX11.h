#pragma once

// The X11 side of bringing the running copy forward. The window manager lets a window take the
// keyboard from the one a person works in only for a request as new as the person's last action
// there: the later start takes a fresh timestamp of the X server (its user time), and the running
// copy asks for its window to be activated with it, as the later start's own request.

#include <QByteArray>
#include <QtGlobal>

class QWidget;

namespace xq::x11 {

// Whether the application runs on an X server (Qt's xcb platform).
bool available();

// A fresh timestamp of the X server: the time of a property change on a small window of this
// process's own that is never shown. 0 when there is no X server or it did not answer in time.
quint32 freshTimestamp();

// Moves `window` to the current desktop and asks the window manager to activate it, with
// `userTime` (or the time in `startupId` when there is none) as the request's time, then ends the
// startup notification `startupId` (when given).
void activate(QWidget& window, quint32 userTime, const QByteArray& startupId);

} // namespace xq::x11
