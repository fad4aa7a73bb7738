#pragma once

#include <QComboBox>

// A pop-up list of texts from outside (a shop's product names): it never widens with them. Its
// field draws the chosen text cut with "…" where it is wider than the field, and its tooltip then
// holds the text whole; the open list is no wider than the window it opens over, its entries cut
// the same way, each with its text whole in its tooltip. Every combo box that shows a text from
// outside is one of these.
class XQUIElidedComboBox : public QComboBox {
    Q_OBJECT
public:
    // `leastCharacters`: the width it asks for, in characters of its font, whatever its entries.
    explicit XQUIElidedComboBox(QWidget* parent = nullptr, int leastCharacters = 16);

    // The chosen text as the field draws it at its current width.
    QString shownText() const;
    bool isElided() const { return shownText() != currentText(); }
    // The entry `row` as the open list draws it at its current width.
    QString shownEntryText(int row) const;

    void showPopup() override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    QRect textBox() const;
};
