#pragma once

#include "XQUISheet.h"

class QCloseEvent;
class QKeyEvent;

// A sheet whose Save goes to the network. Return submits; while a save runs, Escape, Cancel and
// closing the window do nothing, so the sheet never goes away under an answer still to come. It
// takes the keyboard focus when it shows, in its first field (XQUISheetFocus::takeOnShow).
//
// The application's quit is the exception: a save still running when the application quits is
// abandoned (isSaving() turns false and saveRun() moves on) and the sheet closes with the rest of
// the application. A completion that still arrives compares the saveRun() its save started with
// and changes nothing of the sheet; the stores keep only what the shop confirmed, so nothing
// half-written is kept as if saved.
class XQUISavingSheet : public XQUISheet {
    Q_OBJECT
public:
    explicit XQUISavingSheet(QWidget* parent = nullptr);

    bool isSaving() const { return m_isSaving; }
    // Counts the saves abandoned by a quit: a save's completion applies only while it is the
    // value the save started with.
    quint64 saveRun() const { return m_saveRun; }
    void reject() override;

protected:
    // What Return does when no save runs.
    virtual void submit() = 0;
    // After a quit abandoned the running save (isSaving() is already false), before the sheet
    // closes.
    virtual void saveAbandoned() {}

    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

    bool m_isSaving = false;

private:
    friend class XQUISavingSheetQuitWatcher;
    void abandonSave();

    quint64 m_saveRun = 0;
};
