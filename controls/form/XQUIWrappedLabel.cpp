/*
 * Breaks a text into lines that fit a pixel width, and measures and paints a label from those
 * lines. The static lines() does the breaking: it feeds each paragraph to a Wrapper, which holds
 * the line being filled. Measuring and painting both take the font from fontAt() first and then
 * break with it, since a smaller font breaks elsewhere; this keeps the height asked for in step
 * with the lines drawn. No lines are cached, so a new text, font or width needs no clearing of old
 * results.
 */
#include "XQUIWrappedLabel.h"

#include "XQUIStyle.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QPainter>
#include <QStyle>
#include <QTextBoundaryFinder>
#include <algorithm>

namespace {

// Blanks at a line's end take no room: "red " fits wherever "red" does. The stored line keeps
// them; they are left out only for measuring and drawing.
QString withoutTrailingBlanks(const QString& text) {
    qsizetype end = text.size();
    while (end > 0 && text.at(end - 1).isSpace())
        --end;
    return text.left(end);
}

// The positions after which `text` may break, in order, its end last.
QList<qsizetype> boundaries(QTextBoundaryFinder::BoundaryType type, const QString& text) {
    QList<qsizetype> found;
    QTextBoundaryFinder finder(type, text);
    for (qsizetype at = finder.toNextBoundary(); at > 0; at = finder.toNextBoundary())
        found.append(at);
    // The end is added even for an empty text, which gives the single position 0, so
    // longestFitting may read first() without a check.
    if (found.isEmpty() || found.last() != text.size())
        found.append(text.size());
    return found;
}

// Cuts `text` into the pieces between the positions, each position the end of a piece.
QStringList pieces(const QString& text, const QList<qsizetype>& ends) {
    QStringList result;
    qsizetype start = 0;
    for (qsizetype end : ends) {
        // A position that does not move on gives no piece: the ends 2, 2, 5 cut "ab cd" into "ab"
        // and " cd".
        if (end > start)
            result.append(text.mid(start, end - start));
        start = std::max(start, end);
    }
    return result;
}

// Fills one line at a time: m_current and m_currentIndent are the open line, m_lines the finished
// ones. take() closes the open line and moves the result out, so it comes last.
class Wrapper {
public:
    Wrapper(const QFont& font, int width, int indent) : m_fm(font), m_width(width), m_indent(indent) {}

    bool fits(const QString& text, int indent) const {
        return m_fm.horizontalAdvance(withoutTrailingBlanks(text)) + indent <= m_width;
    }

    // Lays `parts` on lines from the current one on; a part wider than a line of its own is broken
    // between two letters. `continuedIndent`: the indent of every line after the first the parts
    // fill.
    void lay(const QStringList& parts, bool continuedIndent) {
        const auto nextLine = [&] {
            push();
            m_currentIndent = continuedIndent ? m_indent : 0;
        };
        for (QString part : parts) {
            if (fits(m_current + part, m_currentIndent)) {
                m_current += part;
                continue;
            }
            // On an empty line push() would add nothing, but nextLine would still set the
            // continued indent and so draw in the first line of a broken address.
            if (!m_current.isEmpty())
                nextLine();
            // Each round takes at least one character, as longestFitting never gives 0 and the
            // hyphen step only shortens a cut above 1. The loop therefore ends even where the
            // indent alone is wider than the line.
            while (!part.isEmpty() && !fits(part, m_currentIndent)) {
                qsizetype cut = longestFitting(part, m_currentIndent);
                // A line broken between two letters never ends at a hyphen, which would read as
                // the word's own end.
                if (cut > 1 && part.at(cut - 1) == QLatin1Char('-'))
                    --cut;
                m_current = part.left(cut);
                part = part.mid(cut);
                nextLine();
            }
            // What is left stays open, so the next part may still join this line.
            m_current = part;
        }
    }

    // Ends the current line, when it holds anything, and starts the next at no indent.
    void push() {
        if (!m_current.isEmpty())
            m_lines.append({m_current, m_currentIndent});
        m_current.clear();
        m_currentIndent = 0;
    }

    // An explicit break: the line ends even when empty.
    void breakLine() {
        m_lines.append({m_current, m_currentIndent});
        m_current.clear();
        m_currentIndent = 0;
    }

    QList<XQUIWrappedLine> take() {
        push();
        return std::move(m_lines);
    }

private:
    // How many characters of `text` fit a line at `indent`, whole letters only, at least one.
    qsizetype longestFitting(const QString& text, int indent) const {
        const QList<qsizetype> letters = boundaries(QTextBoundaryFinder::Grapheme, text);
        qsizetype low = 0; // the last index of `letters` known to fit
        qsizetype high = letters.size() - 1;
        if (!fits(text.left(letters.first()), indent))
            return letters.first();
        // The first letter is known to fit here. Rounding the middle up lets the search end: with
        // low 3 and high 4 it tries 4, while rounding down would try 3 for ever.
        while (low < high) {
            const qsizetype middle = (low + high + 1) / 2;
            if (fits(text.left(letters.at(middle)), indent))
                low = middle;
            else
                high = middle - 1;
        }
        return letters.at(low);
    }

    QFontMetrics m_fm;
    int m_width;
    int m_indent;
    QString m_current;
    int m_currentIndent = 0;
    QList<XQUIWrappedLine> m_lines;
};

// One address's parts: it may break after its "@" and after each dot, nowhere else.
QStringList addressParts(const QString& address) {
    QList<qsizetype> ends;
    for (qsizetype i = 0; i < address.size(); ++i)
        if (address.at(i) == QLatin1Char('@') || address.at(i) == QLatin1Char('.'))
            ends.append(i + 1);
    ends.append(address.size());
    return pieces(address, ends);
}

// The addresses of a list joined by ", ", each with the separator that follows it.
QStringList addresses(const QString& paragraph) {
    QList<qsizetype> ends;
    const QString separator = QStringLiteral(", ");
    for (qsizetype at = paragraph.indexOf(separator); at >= 0; at = paragraph.indexOf(separator, at + 1))
        ends.append(at + separator.size());
    ends.append(paragraph.size());
    return pieces(paragraph, ends);
}

} // namespace

XQUIWrappedLabel::XQUIWrappedLabel(const QString& text, QWidget* parent, Kind kind)
    : XQUIPlainLabel(text, parent), m_kind(kind) {
    setWordWrap(true);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void XQUIWrappedLabel::setKind(Kind kind) {
    if (kind == m_kind)
        return;
    m_kind = kind;
    // Other breaks can give another number of lines, so the layout has to ask for the height
    // again, not just redraw.
    updateGeometry();
    update();
}

void XQUIWrappedLabel::setLeastCharacters(int characters) {
    m_leastCharacters = std::max(1, characters);
    updateGeometry();
}

void XQUIWrappedLabel::setShrinksPast(int mostLines, qreal leastScale) {
    m_mostLines = std::max(0, mostLines);
    // The lower bound of 0.1 limits the work in fontAt: its loop, shrinking by 0.85 a step, passes
    // 0.1 after 15 tries.
    m_leastScale = std::clamp(leastScale, 0.1, 1.0);
    updateGeometry();
    update();
}

QFont XQUIWrappedLabel::fontAt(int width) const {
    if (m_mostLines <= 0 || text().isEmpty())
        return font();
    const auto sized = [this](qreal scale) { return XQUIStyle::shrunkFont(font(), scale); };
    // With a least scale of 0.6 the tries are 1, 0.85, 0.7225 and 0.614. If none keeps to the
    // allowed lines, 0.6 itself is used, even when the text still has more.
    for (qreal scale = 1.0; scale > m_leastScale; scale *= 0.85) {
        const QFont f = sized(scale);
        if (lines(text(), f, width, m_kind).size() <= m_mostLines)
            return f;
    }
    return sized(m_leastScale);
}

QList<XQUIWrappedLine> XQUIWrappedLabel::lines(const QString& text, const QFont& font, int width, Kind kind) {
    const QFontMetrics fm(font);
    // heightForWidth may pass a width below zero once the margins are off; it counts as 1. The
    // width of "MM" is the indent of an address's continued lines.
    Wrapper wrapper(font, std::max(1, width), fm.horizontalAdvance(QStringLiteral("MM")));
    const QStringList paragraphs = text.split(QLatin1Char('\n'));
    for (qsizetype p = 0; p < paragraphs.size(); ++p) {
        const QString& paragraph = paragraphs.at(p);
        if (kind == Kind::words) {
            wrapper.lay(pieces(paragraph, boundaries(QTextBoundaryFinder::Line, paragraph)), false);
        } else {
            for (const QString& address : addresses(paragraph)) {
                // An address stays on one line where it fits: on this one, else on the next.
                if (wrapper.fits(address, 0)) {
                    wrapper.lay({address}, false);
                    continue;
                }
                // Ends the line before, so the broken address starts at no indent. The push after
                // it keeps the next address off its last line, which may be indented.
                wrapper.push();
                wrapper.lay(addressParts(address), true);
                wrapper.push();
            }
        }
        // In a text of words, "a\n\nb" gives "a", an empty line and "b".
        if (p + 1 < paragraphs.size())
            wrapper.breakLine();
    }
    return wrapper.take();
}

QRect XQUIWrappedLabel::textBox() const {
    const int m = margin();
    return contentsRect().adjusted(m, m, -m, -m);
}

// What the margins take of the width, the counterpart of textBox(): taken off before the text is
// broken, added again where a width is asked for.
int XQUIWrappedLabel::extraWidth() const {
    const QMargins margins = contentsMargins();
    return margins.left() + margins.right() + 2 * margin();
}

int XQUIWrappedLabel::extraHeight() const {
    const QMargins margins = contentsMargins();
    return margins.top() + margins.bottom() + 2 * margin();
}

QList<XQUIWrappedLine> XQUIWrappedLabel::shownLines() const {
    const int width = textBox().width();
    return lines(text(), fontAt(width), width, m_kind);
}

int XQUIWrappedLabel::naturalWidth() const {
    const QFontMetrics fm(font());
    int widest = 0;
    for (const QString& paragraph : text().split(QLatin1Char('\n')))
        widest = std::max(widest, fm.horizontalAdvance(withoutTrailingBlanks(paragraph)));
    return widest;
}

int XQUIWrappedLabel::leastWidth() const {
    if (text().isEmpty())
        return extraWidth();
    return fontMetrics().averageCharWidth() * m_leastCharacters + extraWidth();
}

int XQUIWrappedLabel::heightForWidth(int width) const {
    if (text().isEmpty())
        return extraHeight();
    const QFont shown = fontAt(width - extraWidth());
    const qsizetype count = lines(text(), shown, width - extraWidth(), m_kind).size();
    // Counts the spacing of the font in use, so a shrunk text is also lower: 3 lines of 16 pixels
    // with 4 of margins make 52.
    return int(count) * QFontMetrics(shown).lineSpacing() + extraHeight();
}

QSize XQUIWrappedLabel::minimumSizeHint() const {
    const int width = leastWidth();
    return {width, heightForWidth(width)};
}

QSize XQUIWrappedLabel::sizeHint() const {
    // A long text asks for a line of about 40 characters; it takes what more its layout gives.
    const int preferred = fontMetrics().averageCharWidth() * std::max(40, m_leastCharacters);
    // With characters 7 pixels wide and no margins, a text 500 wide asks for 280 and one 120 wide
    // for 120. leastWidth() keeps a very short one from asking for less than the label's minimum.
    const int width = std::max(leastWidth(), std::min(naturalWidth(), preferred) + extraWidth());
    return {width, heightForWidth(width)};
}

void XQUIWrappedLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect box = textBox();
    const QFont drawn = fontAt(box.width());
    painter.setFont(drawn);
    const QList<XQUIWrappedLine> shown = lines(text(), drawn, box.width(), m_kind);
    const int lineHeight = QFontMetrics(drawn).lineSpacing();
    const int height = int(shown.size()) * lineHeight;
    int y = box.top();
    // Lines higher than the box start at its top, so the first ones are those that show.
    if (alignment() & Qt::AlignVCenter)
        y += std::max(0, (box.height() - height) / 2);
    else if (alignment() & Qt::AlignBottom)
        y += std::max(0, box.height() - height);
    const Qt::Alignment horizontal = alignment() & Qt::AlignHorizontal_Mask;
    const bool rightToLeft = layoutDirection() == Qt::RightToLeft;
    for (const XQUIWrappedLine& line : shown) {
        QRect lineBox(box.left(), y, box.width(), lineHeight);
        // The indent belongs to the leading edge, which is the right one in a right-to-left
        // layout.
        if (rightToLeft)
            lineBox.setRight(lineBox.right() - line.indent);
        else
            lineBox.setLeft(lineBox.left() + line.indent);
        style()->drawItemText(&painter, lineBox, int(horizontal | Qt::AlignTop | Qt::TextSingleLine),
                              palette(), isEnabled(), withoutTrailingBlanks(line.text), foregroundRole());
        y += lineHeight;
    }
}

void XQUIWrappedLabel::copy() const {
    QGuiApplication::clipboard()->setText(text());
}

void XQUIWrappedLabel::contextMenuEvent(QContextMenuEvent* event) {
    if (text().isEmpty()) {
        XQUIPlainLabel::contextMenuEvent(event);
        return;
    }
    QMenu menu(this);
    menu.addAction(tr("Copy"), this, [this] { copy(); });
    menu.exec(event->globalPos());
    event->accept();
}
