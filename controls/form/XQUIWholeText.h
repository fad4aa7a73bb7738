#pragma once

#include <QFont>
#include <QList>
#include <QRect>
#include <QString>
#include <QStringList>

class QWidget;

// Texts that are never cut: a figure, an amount, a date, a button's or a tab's title. Their box
// takes the width the text needs in the current font; what gives way beside them is a name or a
// free text, elided with "…". Widgets say which of their texts are such, so a check can walk a
// screen's widgets and find every one drawn cut or over another (the tests' `XQUIWholeText::faults`,
// controls/testsupport/XQUIWholeTextCheck.h). A name that gives way keeps at least its first word
// (`XQUIElidedLabel::leastText`); widgets list such names too, so the check finds one cut below it.

// One text as a widget draws it: the whole text, the box it is drawn in (in the widget's
// coordinates), its alignment in that box and its font. `least`: what of it must show, the whole
// text or, for a name that gives way, its first word.
struct XQUIDrawnText {
    enum class Least { whole, firstWord };
    QString text;
    QRect box;
    QFont font;
    Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter;
    Least least = Least::whole;
};

// A widget that paints texts of its own (a card, a chart, a row) lists those of them that must be
// shown whole, and the names among them that keep their first word, as laid out at its current
// size.
class XQUIWholeTexts {
public:
    virtual ~XQUIWholeTexts() = default;
    virtual QList<XQUIDrawnText> wholeTexts() const = 0;
};

namespace XQUIWholeText {

// Marks a label that shows a figure, an amount or a date (a dynamic property, "xqWholeText"): its
// text is never cut at any font size.
void mark(QWidget* label);
bool isMarked(const QWidget* widget);

} // namespace XQUIWholeText
