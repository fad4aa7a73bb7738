#include "XQUISheetFocus.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextEdit>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <utility>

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
        // A window the sheet blocked is let go as the sheet goes, before it leaves the screen: the
        // window manager then gives the keyboard back to it.
        if (event->type() == QEvent::WindowUnblocked && watched != m_sheet) {
            for (qsizetype i = 0; i < m_held.size(); ++i)
                if (m_held[i] == watched) {
                    m_held[i]->removeEventFilter(this);
                    m_held[i]->setFlag(Qt::WindowDoesNotAcceptFocus, false);
                    m_held.removeAt(i);
                    m_released = qobject_cast<QWindow*>(watched);
                    break;
                }
            return QObject::eventFilter(watched, event);
        }
        if (watched == m_sheet && !event->spontaneous()) {
            if (event->type() == QEvent::Show) {
                noteWhereTheFocusWas();
                holdBlockedWindows();
                takeFocus();
            } else if (event->type() == QEvent::Hide) {
                // The sheet that held the keyboard gives it back to the window it blocked: the
                // window manager, which the sheet's going left with a window that took no focus,
                // does not.
                QWindow* parent = m_held.isEmpty() ? m_released.data() : m_held.first().data();
                const bool hadKeyboard =
                    m_sheet->windowHandle() && QGuiApplication::focusWindow() == m_sheet->windowHandle();
                releaseBlockedWindows();
                giveTheFocusBack();
                if (parent && hadKeyboard && parent->isVisible())
                    parent->requestActivate();
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    // The windows the sheet blocks take no keyboard focus while it shows. A window manager that
    // focuses the window under a click (openbox) then asks the blocked window to take the focus
    // itself, which the toolkit hands to the sheet; otherwise the click would give the blocked
    // window the keyboard, and the toolkit would also ask for that window to be activated, so
    // that a double click on a sheet's opener left the keyboard where nothing takes it.
    void holdBlockedWindows() {
        releaseBlockedWindows();
        m_released = nullptr;
        if (m_sheet->windowModality() == Qt::NonModal)
            return;
        QList<QWidget*> blocked;
        if (m_sheet->windowModality() == Qt::WindowModal) {
            if (QWidget* parent = m_sheet->parentWidget())
                blocked.append(parent->window());
        } else {
            for (QWidget* top : QApplication::topLevelWidgets())
                if (top != m_sheet && top->isVisible() && top->windowType() != Qt::Popup &&
                    top->windowType() != Qt::ToolTip)
                    blocked.append(top);
        }
        for (QWidget* top : blocked) {
            QWindow* window = top->windowHandle();
            if (!window || top == m_sheet || window->flags().testFlag(Qt::WindowDoesNotAcceptFocus))
                continue;
            window->setFlag(Qt::WindowDoesNotAcceptFocus, true);
            window->installEventFilter(this);
            m_held.append(window);
        }
    }

    void releaseBlockedWindows() {
        for (const QPointer<QWindow>& window : std::as_const(m_held))
            if (window) {
                window->removeEventFilter(this);
                window->setFlag(Qt::WindowDoesNotAcceptFocus, false);
            }
        m_held.clear();
    }

    // The widget that held the keyboard as the sheet opened (its opener, mostly), and the widgets
    // around it, innermost first.
    void noteWhereTheFocusWas() {
        m_focusPath.clear();
        QWidget* had = QApplication::focusWidget();
        if (!had || had == m_sheet || m_sheet->isAncestorOf(had))
            return;
        for (QWidget* w = had; w; w = w->isWindow() ? nullptr : w->parentWidget())
            m_focusPath.append(w);
    }

    // The keyboard goes back where it was as the sheet opened; when the sheet's work removed or
    // hid that widget (a row made anew with its buttons), to the nearest widget around it that
    // takes the focus (the list that held the row), rather than to whatever comes next in the
    // window's Tab chain. Given before the window is active again, the focus waits for it there.
    void giveTheFocusBack() {
        const auto path = std::exchange(m_focusPath, {});
        for (const QPointer<QWidget>& w : path) {
            if (!w)
                continue;
            if (w->isWindow())
                return;
            if (w->isVisible() && w->isEnabled() && w->focusPolicy() != Qt::NoFocus) {
                w->setFocus(Qt::OtherFocusReason);
                return;
            }
        }
    }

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
    QList<QPointer<QWindow>> m_held;
    QPointer<QWindow> m_released;
    QList<QPointer<QWidget>> m_focusPath;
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

void XQUISheetFocus::takeOnShow(QWidget* sheet) {
    // The filter has no meta-object of its own: found among the sheet's children by its C++ type.
    if (!sheet || std::any_of(sheet->children().cbegin(), sheet->children().cend(),
                              [](const QObject* child) { return dynamic_cast<const SheetFocus*>(child); }))
        return;
    sheet->installEventFilter(new SheetFocus(sheet));
}

void XQUISheetFocus::seeShowingFirst(QWidget* sheet) {
    if (!sheet)
        return;
    for (QObject* child : sheet->children())
        if (auto* focus = dynamic_cast<SheetFocus*>(child)) {
            // The filter installed last is asked first.
            sheet->removeEventFilter(focus);
            sheet->installEventFilter(focus);
            return;
        }
}
