/*
 * Lays out a spinner, a symbol and a text in one row, with setLoading swapping the spinner and the
 * symbol. The symbol is a rendered pixmap, which cannot follow a new colour or font by itself, so
 * changeEvent has drawSymbol render it again.
 */
#include "XQUIRefreshLabel.h"

#include "XQSymbol.h"
#include "XQUIPlainLabel.h"
#include "XQUISpinner.h"

#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>

XQUIRefreshLabel::XQUIRefreshLabel(const QString& text, QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    m_spinner = new XQUISpinner(10, this);
    m_spinner->setVisible(false);
    row->addWidget(m_spinner);
    m_symbol = new XQUIPlainLabel(this);
    m_symbol->setObjectName(QStringLiteral("refreshSymbol"));
    row->addWidget(m_symbol);
    m_text = new XQUIPlainLabel(text, this);
    row->addWidget(m_text);
    drawSymbol();
}

void XQUIRefreshLabel::setLoading(bool loading) {
    m_loading = loading;
    m_spinner->setVisible(loading);
    m_symbol->setVisible(!loading);
}

void XQUIRefreshLabel::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange)
        drawSymbol();
    QWidget::changeEvent(event);
}

void XQUIRefreshLabel::drawSymbol() {
    // The symbol is a square as high as a line: a 16-pixel font height gives 16 by 16, rendered at
    // the device pixel ratio to stay sharp on scaled screens.
    const int side = QFontMetrics(font()).height();
    m_symbol->setPixmap(
        XQSymbol::icon(QStringLiteral("arrow.clockwise"), palette().color(QPalette::WindowText))
            .pixmap(QSize(side, side), devicePixelRatioF()));
}
