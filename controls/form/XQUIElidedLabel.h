#pragma once

#include <QLabel>
#include <limits>

// A one-line plain-text label that can be narrower than its text: it then draws the text cut
// with an ellipsis, and shows the whole text as its tooltip. text() stays the whole text.
// A name that must stay told apart from its neighbours keeps its first word
// (`setKeepsFirstWord`): its least width is then the first word and the ellipsis
// (`leastText`), and the tests' check of whole texts finds it drawn with less.
class XQUIElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit XQUIElidedLabel(const QString& text = {}, QWidget* parent = nullptr);

    // The least a name or a free text cut short keeps, so that texts cut side by side can still
    // be told apart: its first word whole and "…" when more follows ("Björn…" of "Björn
    // Andersson", "Credit…" of "Credit Card (Stripe)"), a text of one word whole. A first word
    // longer than `firstWordLimit` characters (an address, a run of letters from a shop) keeps that
    // many, then "…": so a long word never widens the pane it stands in. Leading and trailing
    // spaces are no part of it. The rule of every name that keeps its first word, drawn by a label
    // or painted. `mostCharacters` is the most kept of the first word.
    static constexpr int firstWordLimit = 20;
    static QString leastText(const QString& text, int mostCharacters = firstWordLimit);
    // Its width in `font`, by the measure widgets are sized with (QFontMetrics::horizontalAdvance);
    // 0 for an empty text.
    static int leastTextWidth(const QString& text, const QFont& font, int mostCharacters = firstWordLimit);
    // The first word whole, however long, and "…" when more follows: where a name has the room,
    // it keeps this much before anything beside it does.
    static QString firstWordText(const QString& text) {
        return leastText(text, std::numeric_limits<int>::max());
    }

    // The text as drawn at the current width.
    QString shownText() const;
    bool isElided() const { return shownText() != text(); }

    // Whether the label gives way only down to its first word (off: down to one letter).
    void setKeepsFirstWord(bool keeps);
    bool keepsFirstWord() const { return m_keepsFirstWord; }
    // The least width the label gives way to, in its current font and text.
    int leastWidth() const;

    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    bool m_keepsFirstWord = false;
};
