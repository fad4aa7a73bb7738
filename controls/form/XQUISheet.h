#pragma once

#include <QDialog>
#include <QMargins>
#include <QRect>
#include <QSize>

class QShowEvent;

// A sheet over a window: a title, a form and a row of buttons. It opens within the free area of
// its screen (the screen less the desktop's panels) with its frame, as the main window does: its
// least size stands where the area holds it and gives way where the area is smaller, and then its
// form scrolls while its button row stays in view below it (the sheet's layout keeps the form in a
// scroll area and the buttons outside it).
class XQUISheet : public QDialog {
    Q_OBJECT
public:
    explicit XQUISheet(QWidget* parent = nullptr);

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
};
