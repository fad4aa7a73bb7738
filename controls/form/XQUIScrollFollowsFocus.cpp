#include "XQUIScrollFollowsFocus.h"

#include <QApplication>
#include <QScrollArea>

void XQUIScrollFollowsFocus(QScrollArea* area) {
    // Held as a plain object: while the area is destroyed its children go and the focus moves, and
    // by then it is a scroll area no more, which the cast tells.
    QObject* const held = area;
    QObject::connect(qApp, &QApplication::focusChanged, area, [held](QWidget*, QWidget* now) {
        auto* const scrolled = qobject_cast<QScrollArea*>(held);
        QWidget* const content = scrolled ? scrolled->widget() : nullptr;
        if (now && content && content->isAncestorOf(now))
            scrolled->ensureWidgetVisible(now);
    });
}
