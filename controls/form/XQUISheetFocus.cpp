#include "XQUISheetFocus.h"

#include <QAbstractSpinBox>
#include <QComboBox>
#include <QEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QWidget>

namespace {

bool isField(const QWidget* widget) {
    if (qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QAbstractSpinBox*>(widget) ||
        qobject_cast<const QTextEdit*>(widget) || qobject_cast<const QPlainTextEdit*>(widget))
        return true;
    if (const auto* combo = qobject_cast<const QComboBox*>(widget); combo && combo->isEditable())
        return true;
    // A field of its own kind that holds the keys for its text (a date field).
    for (const QLineEdit* text : widget->findChildren<QLineEdit*>(Qt::FindDirectChildrenOnly))
        if (text->focusProxy() == widget)
            return true;
    return false;
}

bool takesTabFocus(const QWidget* widget, const QWidget* sheet) {
    return widget->isVisibleTo(sheet) && widget->isEnabled() && (widget->focusPolicy() & Qt::TabFocus);
}

class SheetFocus : public QObject {
public:
    explicit SheetFocus(QWidget* sheet) : QObject(sheet), m_sheet(sheet) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == m_sheet && event->type() == QEvent::Show && !event->spontaneous())
            takeFocus();
        return QObject::eventFilter(watched, event);
    }

private:
    void takeFocus() {
        m_sheet->raise();
        m_sheet->activateWindow();
        // The sheet's own choice stands (a field it focused before showing).
        if (QWidget* focused = m_sheet->focusWidget();
            focused && focused != m_sheet && m_sheet->isAncestorOf(focused))
            return;
        if (QWidget* field = XQUISheetFocus::firstField(m_sheet))
            field->setFocus(Qt::TabFocusReason);
    }

    QWidget* m_sheet;
};

} // namespace

QWidget* XQUISheetFocus::firstField(QWidget* sheet) {
    if (!sheet)
        return nullptr;
    for (QWidget* w = sheet->nextInFocusChain(); w && w != sheet; w = w->nextInFocusChain()) {
        if (sheet->isAncestorOf(w) && takesTabFocus(w, sheet) && isField(w))
            return w;
    }
    return nullptr;
}

void XQUISheetTakesFocus(QWidget* sheet) {
    if (sheet)
        sheet->installEventFilter(new SheetFocus(sheet));
}
