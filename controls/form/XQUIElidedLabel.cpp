#include "XQUIElidedLabel.h"

#include "XQUIPlainLabel.h"
#include "XQUIStyle.h"

#include <QHelpEvent>
#include <QPainter>
#include <QStyle>
#include <QToolTip>
#include <algorithm>

XQUIElidedLabel::XQUIElidedLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QString XQUIElidedLabel::shownText() const {
    return XQUIStyle::elided(text(), font(), contentsRect().width());
}

QSize XQUIElidedLabel::minimumSizeHint() const {
    QSize size = QLabel::minimumSizeHint();
    // Room for the ellipsis and a letter; the rest may go.
    size.setWidth(std::min(size.width(), fontMetrics().horizontalAdvance(QStringLiteral("W…"))));
    return size;
}

void XQUIElidedLabel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setFont(font());
    style()->drawItemText(&p, contentsRect(), int(alignment()) | Qt::TextSingleLine, palette(), isEnabled(),
                          shownText(), foregroundRole());
}

bool XQUIElidedLabel::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip && toolTip().isEmpty()) {
        if (isElided())
            QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), XQUIPlainLabel::toolTip(text()),
                               this);
        else
            QToolTip::hideText();
        return true;
    }
    return QLabel::event(event);
}
