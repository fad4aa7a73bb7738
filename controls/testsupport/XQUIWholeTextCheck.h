#pragma once

#include "XQUIWholeText.h"

#include <QList>
#include <QStringList>

class QWidget;

// The tests' check of the texts widgets mark as whole (`XQUIWholeText::mark`, `XQUIWholeTexts`):
// where each is drawn, and which are cut or drawn over another.
namespace XQUIWholeText {

// The texts of `widget` that must be whole: a marked label's text in its contents rectangle, a
// push or tool button's title, or what an `XQUIWholeTexts` widget lists; the name of an
// `XQUIElidedLabel` that keeps its first word; nothing for others.
QList<XQUIDrawnText> of(const QWidget* widget);

// Every whole text under `root` (itself included) that is drawn cut: wider or taller than its box,
// or reaching past what its widget's parents show (a scrolled area's content counts as shown), or
// overlapping another whole text; and every name drawn with less than its first word
// (`XQUIElidedLabel::leastText`: its box narrower than that, or that part past its parents' edge), or
// drawn over a whole text. One line each, naming the widget and the text; empty when all
// are whole. Hidden widgets are passed over.
QStringList faults(const QWidget* root);

// Every word-wrapped label under `root` (itself included) with a text that is not drawn whole:
// lower than the height its width needs for all its lines (`heightForWidth`), or reaching past
// what its parents show (a scrolled area's content counts as shown). One line each, naming the
// label and its text; empty when all are whole. Hidden widgets are passed over.
QStringList wrappedFaults(const QWidget* root);

} // namespace XQUIWholeText
