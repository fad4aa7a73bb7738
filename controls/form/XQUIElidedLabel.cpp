/*
 * Draws a label's text cut to its current width while text() stays whole, so the tooltip can still
 * show all of it. Layouts learn how far the label may shrink from minimumSizeHint(), which takes
 * its width from leastWidth(): either the first word, as leastText() cuts it, or an ellipsis and a
 * letter. Painting and the tooltip both go through shownText(), so they agree on whether something
 * is cut.
 */
#include "XQUIElidedLabel.h"

#include "XQUIPlainLabel.h"
#include "XQUIStyle.h"

#include <QHelpEvent>
#include <QPainter>
#include <QStyle>
#include <QTextBoundaryFinder>
#include <QToolTip>
#include <algorithm>

XQUIElidedLabel::XQUIElidedLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QString XQUIElidedLabel::leastText(const QString& text, int mostCharacters) {
    const QString trimmed = text.trimmed();
    qsizetype end = 0;
    while (end < trimmed.size() && !trimmed.at(end).isSpace())
        ++end;
    // At most `mostCharacters` characters, never half of one (a pair of surrogates, a letter and its
    // marks).
    QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, trimmed);
    int counted = 0;
    qsizetype limit = 0;
    while (counted < mostCharacters) {
        const qsizetype next = characters.toNextBoundary();
        // Stops at the end of the text (-1) or at the first boundary past the word, so `limit`
        // stays within the word.
        if (next < 0 || next > end)
            break;
        limit = next;
        ++counted;
    }
    // "Credit Card" gives end 6 and limit 6, hence "Credit…"; a single word of 25 letters has its
    // end brought back to 20 and gains the ellipsis. An empty text has end 0 and returns empty
    // below.
    if (limit < end)
        end = limit;
    if (end >= trimmed.size())
        return trimmed;
    return trimmed.left(end) + QChar(0x2026);
}

int XQUIElidedLabel::leastTextWidth(const QString& text, const QFont& font, int mostCharacters) {
    const QString least = leastText(text, mostCharacters);
    return least.isEmpty() ? 0 : QFontMetrics(font).horizontalAdvance(least);
}

QString XQUIElidedLabel::shownText() const {
    return XQUIStyle::elided(text(), font(), contentsRect().width());
}

void XQUIElidedLabel::setKeepsFirstWord(bool keeps) {
    if (keeps == m_keepsFirstWord)
        return;
    m_keepsFirstWord = keeps;
    // The least width depends on this setting, so the layout has to ask for it again.
    updateGeometry();
    update();
}

int XQUIElidedLabel::leastWidth() const {
    const int whole = QLabel::minimumSizeHint().width();
    if (m_keepsFirstWord && !text().isEmpty()) {
        const QMargins margins = contentsMargins();
        // The smaller of the two, so the label does not ask for more than its whole text needs.
        return std::min(whole, leastTextWidth(text(), font()) + margins.left() + margins.right());
    }
    // Room for the ellipsis and a letter; the rest may go.
    return std::min(whole, fontMetrics().horizontalAdvance(QStringLiteral("W…")));
}

QSize XQUIElidedLabel::minimumSizeHint() const {
    QSize size = QLabel::minimumSizeHint();
    size.setWidth(leastWidth());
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
