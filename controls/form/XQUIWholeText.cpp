/*
 * Keeps a flag on the widget itself, which reads false until mark() sets it.
 */
#include "XQUIWholeText.h"

#include <QVariant>
#include <QWidget>

namespace XQUIWholeText {

void mark(QWidget* label) {
    label->setProperty("xqWholeText", true);
}

bool isMarked(const QWidget* widget) {
    return widget->property("xqWholeText").toBool();
}

} // namespace XQUIWholeText
