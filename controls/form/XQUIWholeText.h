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
// controls/testsupport/XQUIWholeTextCheck.h).

// One text as a widget draws it: the whole text, the box it is drawn in (in the widget's
// coordinates), its alignment in that box and its font.
struct XQUIDrawnText {
    QString text;
    QRect box;
    QFont font;
    Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter;
};

// A widget that paints texts of its own (a card, a chart, a row) lists those of them that must be
// shown whole, as laid out at its current size.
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
