#include "XQUIScrollFollowsFocus.h"

#include <QApplication>
#include <QPointer>
#include <QScrollArea>

void XQUIScrollFollowsFocus(QScrollArea* area) {
    QObject::connect(qApp, &QApplication::focusChanged, area, [area](QWidget*, QWidget* now) {
        QWidget* content = area->widget();
        if (now && content && content->isAncestorOf(now))
            area->ensureWidgetVisible(now);
    });
}
