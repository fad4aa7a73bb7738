#include "XQUISheet.h"

#include "XQUIScreenFit.h"

#include <QShowEvent>

XQUISheet::XQUISheet(QWidget* parent) : QDialog(parent) {}

void XQUISheet::setLeastSize(QSize size) {
    m_leastSize = size;
    setMinimumSize(size);
}

void XQUISheet::fitTo(const QRect& available, const QMargins& frame) {
    const QSize least = m_leastSize.boundedTo(XQUIScreenFit::room(available, frame));
    setMinimumSize(least);
    // One change: a shown window's new size arrives later, and a move on its own would ask for
    // the old one again.
    setGeometry(XQUIScreenFit::fitted(geometry(), available, least, frame));
}

void XQUISheet::showEvent(QShowEvent* event) {
    // The dialog first places itself over its parent, then the area brings it within.
    QDialog::showEvent(event);
    if (event->spontaneous())
        return;
    const QRect available = XQUIScreenFit::availableArea(this);
    if (available.isEmpty())
        return;
    const bool placedByHand = testAttribute(Qt::WA_Moved);
    fitTo(available, XQUIScreenFit::likelyFrame(this));
    // Not a place of its own: opened again, the sheet is placed over its parent again.
    setAttribute(Qt::WA_Moved, placedByHand);
    XQUIScreenFit::refitOnceFramed(this);
}
