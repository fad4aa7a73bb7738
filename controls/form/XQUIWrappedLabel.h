#pragma once

#include "XQUIPlainLabel.h"

#include <QFont>
#include <QList>
#include <QString>

// One line of a wrapped text: the characters of the text it holds (the blanks it ends with
// included, so the lines read one after the other give the text back) and how far it is drawn in
// from the leading edge.
struct XQUIWrappedLine {
    QString text;
    int indent = 0;
    bool operator==(const XQUIWrappedLine&) const = default;
};

// A plain-text label that wraps a text from outside (a name, a description, a code, e-mail
// addresses) in whatever width it is given: its least width never depends on the text's length.
// A word wider than the line is broken anywhere between two letters, so a name without blanks or a
// long code never widens its pane. Addresses (`Kind::addresses`, several joined by ", ") never
// break at a hyphen, as a line ending in "shop-" reads as an address of its own: an address
// stays on one line where it fits, else it breaks after its "@" or a dot (or, where a part is
// wider than the line, anywhere), and the lines that continue it are drawn indented.
// text() stays the whole text; copy() (its context menu's "Copy") puts it on the clipboard
// unchanged.
class XQUIWrappedLabel : public XQUIPlainLabel {
    Q_OBJECT
public:
    enum class Kind { words, addresses };

    explicit XQUIWrappedLabel(const QString& text = {}, QWidget* parent = nullptr, Kind kind = Kind::words);

    Kind kind() const { return m_kind; }
    void setKind(Kind kind);

    // The lines of `text` in `font` at `width` pixels (at least one character a line), explicit
    // line breaks kept as breaks. The rule every wrapped label draws by.
    static QList<XQUIWrappedLine> lines(const QString& text, const QFont& font, int width, Kind kind);
    // The lines as drawn at the label's current width.
    QList<XQUIWrappedLine> shownLines() const;

    // The narrowest the label gives way to, in characters of its font, whatever its text (10 unless
    // set): a text's length never changes the least width of what holds it.
    void setLeastCharacters(int characters);
    int leastWidth() const;

    // A large text (a coupon's code) whose lines would pass `mostLines` at its width gives way in
    // size first, step by step down to `leastScale` of its font, before it takes more lines. Off (0)
    // unless set.
    void setShrinksPast(int mostLines, qreal leastScale);
    // The font the text is drawn in at `width` (the label's own unless it shrinks).
    QFont fontAt(int width) const;

    // Puts the whole text on the clipboard, as it came.
    void copy() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    QRect textBox() const;
    int extraWidth() const;
    int extraHeight() const;
    int naturalWidth() const;

    Kind m_kind;
    int m_leastCharacters = 10;
    int m_mostLines = 0;
    qreal m_leastScale = 1.0;
};
