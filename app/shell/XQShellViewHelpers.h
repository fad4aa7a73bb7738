#pragma once

// Small helpers the window's views share.

#include "XQUIDivider.h"
#include "XQUIPlainLabel.h"
#include "XQUIStyle.h"

#include <QFrame>
#include <QLabel>

namespace xqshell {

inline void setTextColor(QWidget* w, const QColor& color) {
    QPalette pal = w->palette();
    pal.setColor(QPalette::WindowText, color);
    pal.setColor(QPalette::ButtonText, color);
    w->setPalette(pal);
}

inline QWidget* divider(QWidget* parent) {
    return new XQUIDivider(parent);
}

// The picker's index of a tab; a number other than 0 and 1 means the search.
inline int pickerIndex(int tab) {
    return tab == 0 || tab == 1 ? tab : 2;
}

} // namespace xqshell
