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
// (isModified()), also where the rule changed it, and stays one step of the edit's undo: Ctrl+Z
// brings back the text before a paste the rule changed, as it does before any other paste (the
// line edit forgets its undo steps when a text is changed while it is being checked, so the rule
// gives it the step back, as the change from the text before to the one shown; the steps before
// that one are gone).
void keep(QLineEdit* edit);

// Replaces the edit's text with `text` as one step of its undo, so that Ctrl+Z brings back the
// text before (setText() forgets every undo step): how a field shows a typed text as it stores it
// once the edit ends (a value without its outer blanks). Announced as setText() announces a text
// (textChanged, not textEdited: the person did not type it); the cursor goes to the end. Nothing
// when the edit already holds `text`.
void replace(QLineEdit* edit, const QString& text);

} // namespace XQUIOneLine
