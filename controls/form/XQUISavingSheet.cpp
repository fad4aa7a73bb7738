#include "XQUISavingSheet.h"

#include "XQUISheetFocus.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>

// Sees the application's quit before the application closes its windows, and lets every sheet
// that is saving abandon its save, so that the sheet does not refuse to close and with it the
// quit. One per application object, its child.
class XQUISavingSheetQuitWatcher : public QObject {
public:
    using QObject::QObject;

    static void installOn(QCoreApplication* app) {
        static const QString name = QStringLiteral("XQUISavingSheetQuitWatcher");
        if (!app || app->findChild<QObject*>(name, Qt::FindDirectChildrenOnly))
            return;
        auto* watcher = new XQUISavingSheetQuitWatcher(app);
        watcher->setObjectName(name);
        app->installEventFilter(watcher);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Quit && watched == QCoreApplication::instance()) {
            for (QWidget* widget : QApplication::allWidgets())
                if (auto* sheet = qobject_cast<XQUISavingSheet*>(widget); sheet && sheet->isSaving())
                    sheet->abandonSave();
        }
        return QObject::eventFilter(watched, event);
    }
};

XQUISavingSheet::XQUISavingSheet(QWidget* parent) : XQUISheet(parent) {
    XQUISavingSheetQuitWatcher::installOn(QCoreApplication::instance());
    XQUISheetFocus::takeOnShow(this);
}

void XQUISavingSheet::abandonSave() {
    m_isSaving = false;
    ++m_saveRun;
    saveAbandoned();
}

void XQUISavingSheet::reject() {
    if (m_isSaving)
        return;
    QDialog::reject();
}

void XQUISavingSheet::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Escape:
        reject();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (!m_isSaving)
            submit();
        return;
    default:
        QDialog::keyPressEvent(event);
    }
}

void XQUISavingSheet::closeEvent(QCloseEvent* event) {
    if (m_isSaving) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}
