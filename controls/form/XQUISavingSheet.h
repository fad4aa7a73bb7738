#pragma once

#include <QDialog>

class QCloseEvent;
class QKeyEvent;

// A sheet whose Save goes to the network. Return submits; while a save runs, Escape, Cancel and
// closing the window do nothing, so the sheet never goes away under an answer still to come.
class XQUISavingSheet : public QDialog {
    Q_OBJECT
public:
    using QDialog::QDialog;

    bool isSaving() const { return m_isSaving; }
    void reject() override;

protected:
    // What Return does when no save runs.
    virtual void submit() = 0;

    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

    bool m_isSaving = false;
};
