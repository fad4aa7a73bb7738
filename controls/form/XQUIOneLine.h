#pragma once

#include <QString>

class QLineEdit;

// What a one-line field holds of a text that reaches it: each run of line breaks and tabs is one
// space, so "MULTI1\nMULTI2\n" is "MULTI1 MULTI2 " and a field stores what it shows. A line
// edit draws a line break as a blank but keeps it in its text.
namespace XQUIOneLine {

// `text` with every run of line breaks (\n, \r, the next-line mark, the Unicode line and
// paragraph separators, the vertical tab and the form feed) and tabs made one space.
QString of(const QString& text);

// Makes `edit` keep one line: whatever reaches it (typing, a paste, a drop, a text set from the
// program) has its runs of line breaks and tabs made one space before it is shown or announced
// (textEdited, textChanged). A validator the edit already has still judges the text, after that.
// Blanks at the ends stay: whether they belong to the text is the field's kind's concern (see
// XQUITextFieldKind). What the person typed, pasted or dropped leaves the edit modified
// (isModified()), also where the rule changed it.
void keep(QLineEdit* edit);

} // namespace XQUIOneLine
