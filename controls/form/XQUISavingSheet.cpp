#include "XQUISavingSheet.h"

#include <QCloseEvent>
#include <QKeyEvent>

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
