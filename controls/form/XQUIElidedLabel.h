#pragma once

#include <QLabel>

// A one-line plain-text label that can be narrower than its text: it then draws the text cut
// with an ellipsis, and shows the whole text as its tooltip. text() stays the whole text.
class XQUIElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit XQUIElidedLabel(const QString& text = {}, QWidget* parent = nullptr);

    // The text as drawn at the current width.
    QString shownText() const;
    bool isElided() const { return shownText() != text(); }

    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;
};
