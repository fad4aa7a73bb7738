#pragma once

#include <QLabel>

// A grey caption under a form field. The text is shown as it is, never as markup.
class CaptionGrayText : public QLabel {
    Q_OBJECT
public:
    explicit CaptionGrayText(const QString& text, QWidget* parent = nullptr);

protected:
    void changeEvent(QEvent* event) override;

private:
    void applyLook();
    bool m_applying = false;
};
