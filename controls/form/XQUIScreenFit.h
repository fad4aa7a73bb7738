#pragma once

#include <QMargins>
#include <QRect>
#include <QSize>

class QWidget;

// A window's size and place within a screen's free area (the screen less the desktop's panels),
// its window manager's frame around it: what the main window and every sheet open within.
namespace XQUIScreenFit {

// The largest content the area holds with the frame around it.
QSize room(const QRect& available, const QMargins& frame);

// `geometry` (the content, without the frame) brought within `available` with its frame: no
// larger than the area holds, moved in where it reaches past an edge; never below `minimum`
// unless the area is smaller still.
QRect fitted(const QRect& geometry, const QRect& available, QSize minimum, const QMargins& frame);

// The frame a window manager puts around a window before the window is shown and its real frame
// known: a title bar of about twice a line of the desktop's font and thin borders.
QMargins likelyFrame(const QWidget* window);

// The free area of the screen `window` shows on (its parent's screen for a window not yet shown
// over one); empty without a screen.
QRect availableArea(const QWidget* window);

// Once the window manager has framed `window`, brings the frame within its screen's free area
// (the first geometry was fitted for a likely frame; the real one can be larger), never under the
// window's minimum size unless the area is smaller, then steps aside. Without a window manager
// nothing frames the window and nothing happens.
void refitOnceFramed(QWidget* window);
// Whether `window` still waits for its frame to be refitted.
bool waitsForItsFrame(const QWidget* window);

} // namespace XQUIScreenFit
