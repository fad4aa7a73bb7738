#include "XQUIPlainLabel.h"

XQUIPlainLabel::XQUIPlainLabel(const QString& text, QWidget* parent) : QLabel(parent) {
    // The format is set before the text, so the text is never looked at as markup.
    setTextFormat(Qt::PlainText);
    setOpenExternalLinks(false);
    setText(text);
}

XQUIPlainLabel::XQUIPlainLabel(const QString& text, const QFont& font, QWidget* parent)
    : XQUIPlainLabel(text, parent) {
    setFont(font);
}
