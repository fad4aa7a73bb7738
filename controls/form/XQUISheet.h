#pragma once

#include <QDialog>
#include <QMargins>
#include <QRect>
#include <QSize>

class QHBoxLayout;
class QScrollArea;
class QShowEvent;
class QVBoxLayout;

// A sheet over a window: a title, a form and a row of buttons. It opens within the free area of
// its screen (the screen less the desktop's panels) with its frame, as the main window does: its
// least size stands where the area holds it and gives way where the area is smaller, and then its
// form scrolls while its button row stays in view below it. The sheet's own layout keeps the form
// in a scroll area and the buttons outside it, as a dialog's button box sits under its contents:
// from the top, what stands above the form (aboveForm: the title), the form (form), what stands
// between the form and the buttons (belowForm: a divider, a message) and the button row
// (buttonRow). A sheet fills these; it sets no layout of its own.
class XQUISheet : public QDialog {
    Q_OBJECT
public:
    explicit XQUISheet(QWidget* parent = nullptr);

    // The sheet's column: no margins and no spacing, until the sheet gives it some.
    QVBoxLayout* column() const { return m_column; }
    QVBoxLayout* aboveForm() const { return m_aboveForm; }
    // The form's scroll area: without a frame, taking no Tab stop of its own (a frame around the
    // fields, not a control), the field the focus reaches scrolled into view, its content as wide
    // as the area. The sheet gives it its content (setWidget).
    QScrollArea* form() const { return m_form; }
    QVBoxLayout* belowForm() const { return m_belowForm; }
    // The row of the sheet's buttons and what stands beside them (a spinner), in its layout.
    QWidget* buttonRow() const { return m_buttonRow; }
    QHBoxLayout* buttonLayout() const { return m_buttonLayout; }

    // The least size the sheet keeps on a screen that holds it.
    QSize leastSize() const { return m_leastSize; }
    void setLeastSize(QSize size);

    // Brings the sheet within `available` with the frame around it: its minimum is the least size
    // as far as the area holds it, and its size and place are within the area.
    void fitTo(const QRect& available, const QMargins& frame);

protected:
    // Fits the sheet to its screen each time it opens, where its parent placed it.
    void showEvent(QShowEvent* event) override;

private:
    QSize m_leastSize{0, 0};
    QVBoxLayout* m_column = nullptr;
    QVBoxLayout* m_aboveForm = nullptr;
    QScrollArea* m_form = nullptr;
    QVBoxLayout* m_belowForm = nullptr;
    QWidget* m_buttonRow = nullptr;
    QHBoxLayout* m_buttonLayout = nullptr;
};
