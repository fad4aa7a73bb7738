#include "XQUILabelColumn.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <cmath>

XQUILabelColumn::XQUILabelColumn(const QString& text, qreal labelWidth, XQUITextStyle style, QWidget* parent)
    : QWidget(parent), m_text(text), m_style(style) {
    setFont(XQUIStyle::font(style, this));
    const int width = std::isfinite(labelWidth) && labelWidth > 0 ? int(std::lround(labelWidth)) : 0;
    setFixedWidth(width);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    setAccessibleName(text);
}

XQUILabelColumn* XQUILabelColumn::make(const std::optional<QString>& label, qreal labelWidth,
                                       XQUITextStyle style, QWidget* parent) {
    if (!label)
        return nullptr;
    return new XQUILabelColumn(*label, labelWidth, style, parent);
}

QString XQUILabelColumn::shownText() const {
    // One line: line breaks in a caller's text are drawn as spaces.
    QString oneLine = m_text;
    oneLine.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return XQUIStyle::elided(oneLine, font(), width());
}

QSize XQUILabelColumn::sizeHint() const {
    return QSize(width(), QFontMetrics(font()).height());
}

void XQUILabelColumn::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setFont(font());
    p.setPen(XQUIStyle::color(XQUIColor::primary, this));
    p.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shownText());
}

void XQUILabelColumn::changeEvent(QEvent* event) {
    if (event->type() == QEvent::ApplicationFontChange)
        setFont(XQUIStyle::font(m_style, this));
    QWidget::changeEvent(event);
}
