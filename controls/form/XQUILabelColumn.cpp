/*
 * Draws a row's label on one line in a column of fixed width, the larger of a design width and the
 * measured text. Columns passed to lineUp share one group object, and fitTogether gives its
 * members the widest need among them. A font change runs through changeEvent to fitWidth, which
 * refits the whole group, or the column by itself when it has none.
 */
#include "XQUILabelColumn.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <algorithm>
#include <cmath>

XQUILabelColumn::XQUILabelColumn(const QString& text, qreal labelWidth, XQUITextStyle style, QWidget* parent)
    : QWidget(parent), m_text(text), m_style(style) {
    setFont(XQUIStyle::font(style, this));
    // A NaN, infinite, zero or negative width counts as 0, leaving the text alone to decide; 99.6
    // becomes 100.
    m_labelWidth = std::isfinite(labelWidth) && labelWidth > 0 ? int(std::lround(labelWidth)) : 0;
    // Must follow both the font and m_labelWidth, as ownWidth reads the two.
    fitWidth();
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    setAccessibleName(text);
}

XQUILabelColumn* XQUILabelColumn::make(const std::optional<QString>& label, qreal labelWidth,
                                       XQUITextStyle style, QWidget* parent) {
    if (!label)
        return nullptr;
    return new XQUILabelColumn(*label, labelWidth, style, parent);
}

int XQUILabelColumn::textWidth() const {
    if (m_text.isEmpty())
        return 0;
    QString oneLine = m_text;
    oneLine.replace(QLatin1Char('\n'), QLatin1Char(' '));
    // A pixel of air, so the text's last stroke never touches what follows.
    return QFontMetrics(font()).horizontalAdvance(oneLine) + 1;
}

int XQUILabelColumn::ownWidth() const {
    return std::max(m_labelWidth, textWidth());
}

void XQUILabelColumn::fitWidth() {
    if (m_lineUp)
        fitTogether(m_lineUp);
    else
        setFixedWidth(ownWidth());
}

void XQUILabelColumn::fitTogether(const std::shared_ptr<Group>& group) {
    // Each column of the group at the width the widest needs now, in the fonts they have now: a
    // column whose font changes later fits the group again.
    int widest = 0;
    // The pointer is null once a column is destroyed, and a column lined up again elsewhere no
    // longer matches this group, so both are passed over. Needs of 100, 130 and 90 give 130 to all
    // three.
    for (const QPointer<XQUILabelColumn>& column : *group)
        if (column && column->m_lineUp == group)
            widest = std::max(widest, column->ownWidth());
    for (const QPointer<XQUILabelColumn>& column : *group)
        if (column && column->m_lineUp == group)
            column->setFixedWidth(widest);
}

void XQUILabelColumn::lineUp(const QList<XQUILabelColumn*>& columns) {
    auto group = std::make_shared<Group>();
    // Null entries and repeats are skipped.
    for (XQUILabelColumn* column : columns)
        if (column && !group->contains(column)) {
            group->append(column);
            column->m_lineUp = group;
        }
    fitTogether(group);
}

QList<XQUIDrawnText> XQUILabelColumn::wholeTexts() const {
    QString oneLine = m_text;
    oneLine.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return {{oneLine, rect(), font(), Qt::AlignLeft | Qt::AlignVCenter}};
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
    // The new font set here brings its own FontChange event, which does the refit.
    if (event->type() == QEvent::ApplicationFontChange)
        setFont(XQUIStyle::font(m_style, this));
    if (event->type() == QEvent::FontChange)
        fitWidth();
    QWidget::changeEvent(event);
}
