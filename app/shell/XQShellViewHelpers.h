#pragma once

// Small helpers the window's views share.

#include "XQUIStyle.h"

#include <QFrame>
#include <QLabel>

namespace xqshell {

inline QLabel* plainLabel(const QString& text, const QFont& font, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    return label;
}

inline void setTextColor(QWidget* w, const QColor& color) {
    QPalette pal = w->palette();
    pal.setColor(QPalette::WindowText, color);
    pal.setColor(QPalette::ButtonText, color);
    w->setPalette(pal);
}

inline QFrame* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    setTextColor(line, XQUIStyle::color(XQUIColor::secondary, 0.3));
    return line;
}

// The picker's index of a tab; a number other than 0 and 1 means the search.
inline int pickerIndex(int tab) {
    return tab == 0 || tab == 1 ? tab : 2;
}

} // namespace xqshell
