#include "XQUISheet.h"

#include "XQUIScreenFit.h"
#include "XQUIScrollFollowsFocus.h"

#include <QHBoxLayout>
#include <QScrollArea>
#include <QShowEvent>
#include <QVBoxLayout>

XQUISheet::XQUISheet(QWidget* parent) : QDialog(parent) {
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(0);
    m_aboveForm = new QVBoxLayout;
    m_aboveForm->setSpacing(0);
    m_column->addLayout(m_aboveForm);
    m_form = new QScrollArea(this);
    m_form->setObjectName(QStringLiteral("sheetForm"));
    m_form->setWidgetResizable(true);
    m_form->setFrameShape(QFrame::NoFrame);
    m_form->setFocusPolicy(Qt::NoFocus);
    XQUIScrollFollowsFocus::install(m_form);
    m_column->addWidget(m_form, 1);
    m_belowForm = new QVBoxLayout;
    m_belowForm->setSpacing(0);
    m_column->addLayout(m_belowForm);
    m_buttonRow = new QWidget(this);
    m_buttonRow->setObjectName(QStringLiteral("sheetButtons"));
    m_buttonLayout = new QHBoxLayout(m_buttonRow);
    m_buttonLayout->setContentsMargins(0, 0, 0, 0);
    m_column->addWidget(m_buttonRow);
}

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
