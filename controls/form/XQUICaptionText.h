#pragma once

#include "XQUIPlainLabel.h"
#include "XQUIStyle.h"

#include <QLabel>
#include <QMargins>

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

// A line of small print that shows only while it has something to say (a failure, where a file
// went): the caption font in one of the style's colours, wrapped, with room at its sides, and the
// text shown as given (XQUIPlainLabel). It starts hidden.
class XQUICaptionMessage : public XQUIPlainLabel {
    Q_OBJECT
public:
    // The font and the colour are those of the parent's appearance.
    XQUICaptionMessage(XQUIColor color, const QMargins& margins, QWidget* parent);
    // Shows the text, or hides the line when the text is empty.
    void setMessage(const QString& text);
};
