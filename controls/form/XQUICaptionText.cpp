/*
 * Sets up small wrapped labels in the caption font that differ in where their colour comes from
 * and when they show. The grey one puts its colour back after each palette change, while the
 * message takes font and colour from its parent once, at construction.
 */
#include "XQUICaptionText.h"

#include "XQUIStyle.h"

#include <QEvent>

XQUICaptionText::XQUICaptionText(const QString& text, QWidget* parent) : QLabel(parent) {
    // Markup in the text is shown as typed.
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setFont(XQUIStyle::font(XQUITextStyle::caption, this));
    setText(text);
}

XQUICaptionGrayText::XQUICaptionGrayText(const QString& text, QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setFont(XQUIStyle::font(XQUITextStyle::caption, this));
    setText(text);
    applyColor();
}

void XQUICaptionGrayText::applyColor() {
    // setPalette() below sends a PaletteChange straight back to changeEvent(); without this guard
    // the two would call each other endlessly.
    if (m_applying)
        return;
    m_applying = true;
    QPalette pal = palette();
    // The secondary colour of the application's appearance, not of a parent that recolours text.
    pal.setColor(QPalette::WindowText, XQUIStyle::color(XQUIColor::secondary));
    setPalette(pal);
    m_applying = false;
}

void XQUICaptionGrayText::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        applyColor();
}

XQUICaptionMessage::XQUICaptionMessage(XQUIColor color, const QMargins& margins, QWidget* parent)
    : XQUIPlainLabel(QString(), XQUIStyle::font(XQUITextStyle::caption, parent), parent) {
    setWordWrap(true);
    setContentsMargins(margins);
    XQUIStyle::setTextColor(this, XQUIStyle::color(color, parent));
    // An explicit hide keeps it hidden when the parent is shown, until setMessage() gets a text.
    hide();
}

void XQUICaptionMessage::setMessage(const QString& text) {
    setText(text);
    setVisible(!text.isEmpty());
}
