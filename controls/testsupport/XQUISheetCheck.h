#pragma once

#include <QList>
#include <QMargins>
#include <QRect>
#include <QStringList>
#include <functional>
#include <vector>

class QAbstractScrollArea;
class QWidget;
class XQUISheet;

// How the tests see a sheet on a person's screen: within the screen's free area, its buttons in
// view and its form scrolling.
namespace XQUISheetCheck {

// A window manager's frame: thin borders and a title bar.
inline constexpr QMargins frame{1, 28, 1, 1};

struct Screen {
    const char* name;
    // The free area, in the device-independent pixels the sheets are laid out in.
    QRect available;
};

// Screens a sheet opens on: small ones, ones whose scale or text is 1.5 (the free area is the
// screen's over 1.5, less its panel) and a large one.
const std::vector<Screen>& screens();

// What is wrong with `sheet` fitted to `available` with `frame` around it (empty when nothing):
// the sheet or its frame past the area; a minimum other than its least size as far as the area
// holds it; one of `buttons` hidden, cut, or under `form`; the form's content squeezed below what
// it needs instead of scrolling; a whole text cut (`XQUIWholeText::faults`), a wrapped one lower
// than its lines (`XQUIWholeText::wrappedFaults`). The sheet is shown.
QStringList faults(XQUISheet* sheet, const QRect& available, const QMargins& frame,
                   const QList<QWidget*>& buttons, const QAbstractScrollArea* form);

// Gives every word-wrapped label of `sheet` (a line under a field that says why its text is
// refused, the failure of a save) `text` and shows it: the sheet at its fullest.
void showEveryMessage(QWidget* sheet, const QString& text);

// The faults `check` finds on each of screens() at the application's text and at 1.5 times it,
// each led by the text size and the screen's name. The application's font is the same after.
QStringList atEveryTextSizeAndScreen(const std::function<QStringList(const Screen&)>& check);

} // namespace XQUISheetCheck
