#pragma once

class QWidget;

// Makes `sheet` (a dialog over the window) take the keyboard focus each time it shows: it is
// raised and asks to be the active window, and the first field of its Tab chain (a text, a spin
// or date box, an editable list) takes the focus, unless the sheet has put it somewhere of its own
// already (a new shop's title). A sheet without a field keeps what Qt gives its buttons (the
// default button of a question). A window manager that keeps the focus on the window under a
// double click (openbox) would otherwise leave the sheet without the keys: what is typed next
// would be lost and Escape would not close it. XQUISavingSheet does this for every sheet of its
// kind; another sheet or question calls it once (a second call changes nothing).
namespace XQUISheetFocus {
void takeOnShow(QWidget* sheet);
// Where `sheet` takes the focus so, its filter sees the sheet's showing before the filters
// installed on it since (one that handles the showing itself and lets no filter after it see it:
// a question's sizing).
void seeShowingFirst(QWidget* sheet);

// The first field of `sheet`'s Tab chain that is shown and enabled; nothing when it has none.
QWidget* firstField(QWidget* sheet);
} // namespace XQUISheetFocus
