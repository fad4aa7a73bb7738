#pragma once

#include <QFont>
#include <QString>

class QMessageBox;

// The one way a question (a QMessageBox: delete a coupon, the quit's questions, an export's
// failure) is sized: at least as wide as its title needs in the window's title bar beside the
// frame's buttons, and as its message's widest word group (a sentence, or the part of one up to a
// colon) needs on one line, up to about 70 characters or the screen's room; past that the message
// wraps. Qt sizes a message box by its words alone, so a short question drew its title cut and its
// message on four narrow lines. A message with a word wider than that room (a long code, a path)
// is shown whole by an `XQUIWrappedLabel` in the place of Qt's label, breaking such a word anywhere
// as the coupon's detail breaks its code; Qt's label keeps the text, hidden.
namespace XQUIQuestion {

// Sizes `box` this way each time it shows (its texts may change before). Installed once.
void fit(QMessageBox* box);

// The width the box's title takes in a title bar, the program's name the platform adds to it and
// the frame's buttons included.
int titleWidth(const QMessageBox* box);

// The widest of `text`'s word groups in `font`, at most `most`.
int widestWordGroup(const QString& text, const QFont& font, int most);

} // namespace XQUIQuestion
