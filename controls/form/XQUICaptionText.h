#pragma once

#include <QLabel>

// Small print in the caption font. It takes the text colour of its surroundings.
class XQUICaptionText : public QLabel {
    Q_OBJECT
public:
    explicit XQUICaptionText(const QString& text, QWidget* parent = nullptr);
};

// Small print in the caption font and the secondary colour, whatever its surroundings set.
class XQUICaptionGrayText : public QLabel {
    Q_OBJECT
public:
    explicit XQUICaptionGrayText(const QString& text, QWidget* parent = nullptr);

protected:
    void changeEvent(QEvent* event) override;

private:
    void applyColor();
    bool m_applying = false;
};
